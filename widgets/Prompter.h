#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

// Every message box and file or colour dialog of the programs goes through a
// Prompter, so that tests can answer them and read what was shown.
class Prompter {
public:
    enum class Icon { Information, Warning, Error, Question, None };

    virtual ~Prompter() = default;

    virtual void message(QWidget *parent, const QString &caption, const QString &text,
                         Icon icon = Icon::Information) = 0;
    // Yes/no question; true for yes.
    virtual bool question(QWidget *parent, const QString &caption, const QString &text) = 0;
    // Empty when the dialog was cancelled.
    virtual QString openFile(QWidget *parent, const QString &caption, const QString &dir,
                             const QString &filter) = 0;
    virtual QString saveFile(QWidget *parent, const QString &caption, const QString &dir,
                             const QString &filter) = 0;
    // Colour dialog starting at `initial`; empty when it was cancelled.
    virtual std::optional<QColor> colour(QWidget *parent, const QColor &initial, const QString &caption) = 0;

    // The application's name, the caption of its error reports.
    static QString applicationTitle() { return QStringLiteral("岚舟在线客服"); }

    // The system's usual notice: caption "提示", information icon.
    void info(QWidget *parent, const QString &text);
    // The console's error report: caption the application's name, error icon.
    void error(QWidget *parent, const QString &text);
};

// The real dialogs, with the standard buttons in the application's language.
class DialogPrompter final : public Prompter {
public:
    void message(QWidget *parent, const QString &caption, const QString &text, Icon icon) override;
    bool question(QWidget *parent, const QString &caption, const QString &text) override;
    QString openFile(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter) override;
    QString saveFile(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter) override;
    std::optional<QColor> colour(QWidget *parent, const QColor &initial, const QString &caption) override;
};
