/*
 * Implements Prompter for tests without showing anything: messages are recorded in shown,
 * questions in questions, and file and colour dialogs in dialogs. Answers are taken in order from
 * the queues answers, files and colours. saveFile shares the record and queue of openFile.
 */
#include "tests/support/RecordingPrompter.h"

void RecordingPrompter::message(QWidget *, const QString &caption, const QString &text, Icon icon) {
    shown.append({caption, text, icon});
}

bool RecordingPrompter::question(QWidget *, const QString &, const QString &text) {
    questions.append(text);
    // An empty queue answers no.
    if (answers.empty())
        return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

QString RecordingPrompter::openFile(QWidget *, const QString &caption, const QString &dir,
                                    const QString &filter) {
    dialogs.append({caption, filter, QColor(), dir});
    // An empty queue stands for a cancelled dialog, which returns an empty string.
    if (files.empty())
        return {};
    QString f = files.front();
    files.pop_front();
    return f;
}

QString RecordingPrompter::saveFile(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter) {
    // Open and save dialogs take paths from the same files queue, so a test queues paths in the
    // order dialogs of either kind will run.
    return openFile(parent, caption, dir, filter);
}

std::optional<QColor> RecordingPrompter::colour(QWidget *, const QColor &initial, const QString &caption) {
    // Colour dialogs record an empty filter and folder.
    dialogs.append({caption, QString(), initial, QString()});
    if (colours.empty())
        return std::nullopt;
    QColor c = colours.front();
    colours.pop_front();
    return c;
}

QStringList RecordingPrompter::texts() const {
    QStringList out;
    for (const Shown &s : shown)
        out << s.text;
    return out;
}
