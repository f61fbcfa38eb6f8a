#include "widgets/Prompter.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

void Prompter::info(QWidget *parent, const QString &text) {
    message(parent, QStringLiteral("提示"), text, Icon::Information);
}

void Prompter::error(QWidget *parent, const QString &text) {
    message(parent, applicationTitle(), text, Icon::Error);
}

void DialogPrompter::message(QWidget *parent, const QString &caption, const QString &text, Icon icon) {
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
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
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool DialogPrompter::question(QWidget *parent, const QString &caption, const QString &text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

QString DialogPrompter::openFile(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString DialogPrompter::saveFile(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

std::optional<QColor> DialogPrompter::colour(QWidget *parent, const QColor &initial, const QString &caption) {
    const QColor c = QColorDialog::getColor(initial, parent, caption);
    if (!c.isValid())
        return std::nullopt;
    return c;
}
