/*
 * Implements the common notices and the real Qt dialogs behind Prompter. info and error go through
 * the virtual message, so a test Prompter receives them like any other message. Each
 * DialogPrompter dialog takes its parent from placement::dialogOwner, gets the stays-on-top flag
 * when that owner has it, and runs modally through placement::execOnScreen, which keeps it inside
 * its screen once shown.
 */
#include "widgets/Prompter.h"

#include "widgets/WindowPlacement.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

void Prompter::info(QWidget *parent, const QString &text) {
    message(parent, QStringLiteral("提示"), text, Icon::Information);
}

void Prompter::error(QWidget *parent, const QString &text) {
    message(parent, applicationTitle(), text, Icon::Error);
}

// Every dialog shows above the window that stays on top (the chat window) and
// wholly on screen.

void DialogPrompter::message(QWidget *parent, const QString &caption, const QString &text, Icon icon) {
    QMessageBox box(placement::dialogOwner(parent));
    placement::stayAboveOwner(&box);
    box.setWindowTitle(caption);
    box.setText(text);
    // Plain text, so a reply or file content such as "<b>x</b>" shows literally instead of as
    // markup.
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    // A single OK button: the box's result carries no choice, so it is dropped.
    box.setStandardButtons(QMessageBox::Ok);
    placement::execOnScreen(box);
}

bool DialogPrompter::question(QWidget *parent, const QString &caption, const QString &text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    placement::dialogOwner(parent));
    placement::stayAboveOwner(&box);
    box.setTextFormat(Qt::PlainText);
    // Any result other than Yes, a closed box included, counts as no.
    return placement::execOnScreen(box) == QMessageBox::Yes;
}

namespace {

QString runFileDialog(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                      QFileDialog::AcceptMode mode) {
    QFileDialog dialog(placement::dialogOwner(parent), caption, dir, filter);
    placement::stayAboveOwner(&dialog);
    dialog.setAcceptMode(mode);
    // Opening insists on an existing file; saving accepts any name, including one not yet on disk.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (placement::execOnScreen(dialog) != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // Only the first selected path is returned; an accepted dialog with no selection also gives an
    // empty string.
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace

QString DialogPrompter::openFile(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) {
    return runFileDialog(parent, caption, dir, filter, QFileDialog::AcceptOpen);
}

QString DialogPrompter::saveFile(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) {
    return runFileDialog(parent, caption, dir, filter, QFileDialog::AcceptSave);
}

std::optional<QColor> DialogPrompter::colour(QWidget *parent, const QColor &initial, const QString &caption) {
    QColorDialog dialog(initial, placement::dialogOwner(parent));
    placement::stayAboveOwner(&dialog);
    // An empty caption keeps the dialog's own title.
    if (!caption.isEmpty())
        dialog.setWindowTitle(caption);
    if (placement::execOnScreen(dialog) != QDialog::Accepted)
        return std::nullopt;
    const QColor c = dialog.selectedColor();
    // An invalid colour is treated the same as a cancel.
    if (!c.isValid())
        return std::nullopt;
    return c;
}
