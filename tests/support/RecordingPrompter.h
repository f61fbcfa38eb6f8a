#pragma once

#include "widgets/Prompter.h"

#include <QList>
#include <QStringList>

#include <deque>

// Records every message shown and answers questions and dialogs from queues set
// by the test (no for questions, cancel for dialogs once a queue is empty).
class RecordingPrompter final : public Prompter {
public:
    struct Shown {
        QString caption;
        QString text;
        Icon icon;
    };

    void message(QWidget *parent, const QString &caption, const QString &text, Icon icon) override;
    bool question(QWidget *parent, const QString &caption, const QString &text) override;
    QString openFile(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter) override;
    QString saveFile(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter) override;
    std::optional<QColor> colour(QWidget *parent, const QColor &initial, const QString &caption) override;

    QList<Shown> shown;
    QStringList questions;
    std::deque<bool> answers;
    std::deque<QString> files;
    std::deque<QColor> colours;

    // Every file or colour dialog run: its caption, its filter (file dialogs),
    // its starting colour (colour dialogs) and its starting folder (file dialogs).
    struct Dialog {
        QString caption;
        QString filter;
        QColor initial;
        QString dir;
    };
    QList<Dialog> dialogs;

    // The texts of the messages shown, in order.
    QStringList texts() const;
};
