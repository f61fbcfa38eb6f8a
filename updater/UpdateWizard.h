#pragma once

#include "updater/UpdateContext.h"
#include "updater/UpdatePass.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>

class ClickableLabel;
class QListWidget;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QThread;
class QTreeWidget;
class QTreeWidgetItem;
class SqlStepRunner;

// The updater's wizard: shows the servers of "plov.ini", runs the update pass
// (UpdatePass: manifest, downloads, verification) and shows each file's state,
// the progress and the log; on "完成升级" the pass installs what arrived whole and
// the wizard starts the console. What m_nextButton does is the wizard's NextStep;
// its caption only shows it.
//
// Each file's row carries its mark (UpdatePass::Mark as a number, Qt::UserRole
// of column 0) for display only: what is installed is decided by the pass's own
// record of the last pass.
//
// The pass's network work (the manifest, the downloads) runs on a worker thread;
// its log lines, progress and files come to the window by queued signals, so the
// window keeps redrawing and answering "中断下载" and closing while it runs.
class UpdateWizard : public QWidget {
    Q_OBJECT
public:
    // The pages of the page control (RzPageControl1), in order.
    enum Page { ServerPage = 0, ProgressPage, LogPage, DatabasePage, InstructionsPage };
    // Where the update stands, which decides what btn_next does: Install puts the
    // pass's copies in place, every other step starts a pass.
    enum class NextStep {
        Start,       // no pass yet, or nothing left to fetch ("下一步")
        Downloading, // the pass is fetching its files ("正下载文件..")
        Install,     // the pass is complete and left copies to install ("完成升级")
        Resume,      // the pass left files to fetch ("继续下载")
        Installing,  // install() has run ("复制新文件..")
    };

    explicit UpdateWizard(UpdateContext context, QWidget *parent = nullptr);
    ~UpdateWizard() override;

    Downloader &downloader() { return m_pass->downloader(); }

Q_SIGNALS:
    // A pass started with "下一步" or "继续下载" has ended, whatever its outcome,
    // and the window shows its result.
    void passFinished();
    // A run of the database step has ended and its message has been shown.
    void databaseStepFinished();

public Q_SLOTS:
    void hidePageTabsAndFocusNext();
    void onPageChanged(int index);
    void onBackClicked();
    void onNextClicked();
    void onLogClicked();
    void onStopClicked();
    void onUpgradeDatabaseClicked();
    void onFullPackageLinkClicked();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void appendLog(const QString &line);
    void showProgress(const QString &text, qint64 maximum, qint64 position);
    void showFile(int index, const UpdatePass::File &file);
    void markItem(QTreeWidgetItem *item, UpdatePass::Mark mark);
    void databaseStepEnded(bool ok, const QString &error);
    void runPass();
    void downloadListedFiles();
    void endPass(bool ok);
    void finishUpdate();
    // The new console failed: the pass's files are put back and the previous
    // console started.
    void giveWay(const QString &console);
    // Sets the step and shows it on btn_next.
    void setNextStep(NextStep step);
    // Runs work on a worker thread, then `then` on the window's thread.
    void runInWorker(std::function<void()> work, std::function<void()> then);

    UpdateContext m_ctx;
    std::unique_ptr<UpdatePass> m_pass;
    std::unique_ptr<SqlStepRunner> m_sqlStep;
    QThread *m_worker = nullptr;
    qint64 m_lastShownPosition = -1;
    NextStep m_nextStep = NextStep::Start;
    bool m_passRunning = false;
    bool m_closeAfterPass = false;
    bool m_finished = false;
    bool m_watching = false; // the started console is watched until it settles
    bool m_shown = false;

    QTabWidget *m_pages;
    QListWidget *m_serverList;
    QLineEdit *m_serverAddress;
    QTreeWidget *m_fileList;
    QProgressBar *m_progressBar;
    QLabel *m_progressLabel;
    QPlainTextEdit *m_logView;
    QPlainTextEdit *m_databaseLogView;
    QProgressBar *m_databaseProgressBar;
    QPlainTextEdit *m_instructionsView;
    QPushButton *m_backButton;
    QPushButton *m_nextButton;
    QPushButton *m_logButton;
    QPushButton *m_stopButton;
    QPushButton *m_databaseButton;
    ClickableLabel *m_packageLink;
};
