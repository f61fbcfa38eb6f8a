#pragma once

#include "updater/UpdateContext.h"

#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <memory>

class ClickableLabel;
class Downloader;
class HttpClient;
class QListWidget;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class SqlStep;

// The updater's wizard: reads its servers from "plov.ini", fetches the product's
// manifest into "update/update.ini", downloads the newer and the missing files
// into "update/", and on "完成升级" backs the installed files up into "backup/",
// puts the new ones in place and starts the console. The caption of btn_next is
// the wizard's state.
//
// Only a file whose download completed in the last pass (and whose SHA-256
// matches when the manifest gives one) is ever installed; names that would leave
// the program folder are refused.
class UpdateWizard : public QWidget {
    Q_OBJECT
public:
    // Row marks of ListView_files (Qt::UserRole of column 0).
    enum Mark { Processing = 0, Downloaded = 1, Failed = 2, NotNeeded = 3 };

    explicit UpdateWizard(UpdateContext context, QWidget *parent = nullptr);
    ~UpdateWizard() override;

    Downloader &downloader() { return *m_downloader; }

public Q_SLOTS:
    void FormShow();
    void RzPageControl1Change(int index);
    void btn_preClick();
    void btn_nextClick();
    void btn_logClick();
    void btn_stopClick();
    void RzBitBtn1Click();
    void RzURLLabel1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QString plovPath() const;
    QString programPath(const QString &name) const;
    void log(const QString &line);
    void setMark(int row, int mark);
    void runPass();
    bool fetchManifest();
    bool processFile(int row, const QString &name);
    void finishUpdate();
    void installFile(const QString &name);
    void endPassWithError(const QString &message);

    UpdateContext m_ctx;
    std::unique_ptr<Downloader> m_downloader;
    std::unique_ptr<HttpClient> m_HTTPFiles;
    std::unique_ptr<SqlStep> m_sqlStep;
    QString m_subSys;
    QStringList m_files;
    bool m_complete = true;
    bool m_manifestConnected = false;
    bool m_passRunning = false;
    bool m_closeAfterPass = false;
    bool m_finished = false;
    bool m_shown = false;

    QTabWidget *RzPageControl1;
    QListWidget *ListBox_servers;
    QLineEdit *Edt_url;
    QTreeWidget *ListView_files;
    QProgressBar *Gauge_process;
    QLabel *RzLabel4;
    QPlainTextEdit *Memo1;
    QPlainTextEdit *Memo2;
    QProgressBar *RzProgressBar1;
    QPlainTextEdit *Memo_help;
    QPushButton *btn_pre;
    QPushButton *btn_next;
    QPushButton *btn_log;
    QPushButton *btn_stop;
    QPushButton *RzBitBtn1;
    ClickableLabel *RzURLLabel1;
};
