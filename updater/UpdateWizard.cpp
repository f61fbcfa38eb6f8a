#include "updater/UpdateWizard.h"

#include "updater/LaunchWatch.h"

#include "updater/SqlStep.h"
#include "widgets/ClickableLabel.h"
#include "widgets/Prompter.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <climits>

namespace {

const QString Title = QStringLiteral("岚舟在线客服更新系统");

// btn_next's caption for each step.
QString captionOf(UpdateWizard::NextStep step) {
    switch (step) {
    case UpdateWizard::NextStep::Start:
        break;
    case UpdateWizard::NextStep::Downloading:
        return QStringLiteral("正下载文件..");
    case UpdateWizard::NextStep::Install:
        return QStringLiteral("完成升级");
    case UpdateWizard::NextStep::Resume:
        return QStringLiteral("继续下载");
    case UpdateWizard::NextStep::Installing:
        return QStringLiteral("复制新文件..");
    }
    return QStringLiteral("下一步");
}

// The instructions page, line by line.
const QString Instructions =
    QStringLiteral("一、请检测并保证以下内容\n"
                   "　　a)您的电脑与互联网上联通的，而且网络速度稳定正常，不易掉线\n"
                   "　　b)您的应用管理软件是关闭的\n"
                   "二、升级操作顺序\n"
                   "　　a)点击『下一步』：系统将与服务器连接，系统并开始检测您的系统是否需要升级\n"
                   "　　b)在确认您的系统需要升级后，系统自动进行升级\n"
                   "　　c)升级会自动完成，您在升级完成后点『完成升级』，系统将退出\n"
                   "　　d)如果您需要升级数据库，请先执行此步再执行C)步：点击『升级数据库』\n"
                   "　　e)如果您想查看升级的情况，请先执行此步再执行C)步：可点『升级日志』\n"
                   "三、重点说明\n"
                   "　　a)您的软件一定需要升级，或我们向您提供了要求升级的服务说明\n"
                   "　　b)您的软件没有特别个性化的修改，因为本升级提供的为我们产品的通用版本，不\n"
                   "　　　包含个性客户特别个性化的功能，所以如果您无法确认的情况下请先与我们联系");

// The text of column 2 for what comparing with the installed file found.
QString needText(UpdatePass::Need need) {
    switch (need) {
    case UpdatePass::Need::Create:
        return QStringLiteral("需要创建");
    case UpdatePass::Need::Upgrade:
        return QStringLiteral("需要升级");
    case UpdatePass::Need::Current:
        return QStringLiteral("不需更新");
    case UpdatePass::Need::Unknown:
        break;
    }
    return {};
}

} // namespace

UpdateWizard::UpdateWizard(UpdateContext context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(std::move(context)) {
    setObjectName(QStringLiteral("Form_Update"));
    setWindowTitle(Title);
    resize(620, 440);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("RzPageControl1"));

    // The server page
    auto *serverPage = new QWidget;
    m_serverList = new QListWidget(serverPage);
    m_serverList->setObjectName(QStringLiteral("ListBox_servers"));
    m_serverAddress = new QLineEdit(serverPage);
    m_serverAddress->setObjectName(QStringLiteral("Edt_url"));
    m_serverAddress->setReadOnly(true);
    auto *serverLayout = new QVBoxLayout(serverPage);
    serverLayout->addWidget(m_serverList);
    auto *urlRow = new QHBoxLayout;
    urlRow->addWidget(new QLabel(QStringLiteral("服务器地址："), serverPage));
    urlRow->addWidget(m_serverAddress, 1);
    serverLayout->addLayout(urlRow);
    m_pages->addTab(serverPage, QStringLiteral("选择升级服务器"));

    // The progress page
    auto *progressPage = new QWidget;
    m_fileList = new QTreeWidget(progressPage);
    m_fileList->setObjectName(QStringLiteral("ListView_files"));
    m_fileList->setHeaderLabels(
        {QStringLiteral("文件名"), QStringLiteral("修改日期"), QStringLiteral("本地状态")});
    m_fileList->setRootIsDecorated(false);
    m_fileList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_progressBar = new QProgressBar(progressPage);
    m_progressBar->setObjectName(QStringLiteral("Gauge_process"));
    m_progressLabel = new QLabel(QStringLiteral("升级进度"), progressPage);
    m_progressLabel->setObjectName(QStringLiteral("RzLabel4"));
    m_progressLabel->setTextFormat(Qt::PlainText);
    auto *progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addWidget(m_fileList, 1);
    progressLayout->addWidget(m_progressBar);
    progressLayout->addWidget(m_progressLabel);
    m_pages->addTab(progressPage, QStringLiteral("升级进度"));

    // The log page
    auto *logPage = new QWidget;
    m_logView = new QPlainTextEdit(logPage);
    m_logView->setObjectName(QStringLiteral("Memo1"));
    m_logView->setReadOnly(true);
    auto *logLayout = new QVBoxLayout(logPage);
    logLayout->addWidget(new QLabel(QStringLiteral("升级记录"), logPage));
    logLayout->addWidget(m_logView, 1);
    m_pages->addTab(logPage, QStringLiteral("升级日志"));

    // The database page
    auto *sqlPage = new QWidget;
    m_databaseLogView = new QPlainTextEdit(sqlPage);
    m_databaseLogView->setObjectName(QStringLiteral("Memo2"));
    m_databaseLogView->setReadOnly(true);
    m_databaseProgressBar = new QProgressBar(sqlPage);
    m_databaseProgressBar->setObjectName(QStringLiteral("RzProgressBar1"));
    m_databaseProgressBar->setRange(0, 1);
    m_databaseProgressBar->setValue(0);
    auto *sqlLayout = new QVBoxLayout(sqlPage);
    sqlLayout->addWidget(new QLabel(QStringLiteral("升级记录"), sqlPage));
    sqlLayout->addWidget(m_databaseLogView, 1);
    sqlLayout->addWidget(m_databaseProgressBar);
    m_pages->addTab(sqlPage, QStringLiteral("升级数据库"));

    // The instructions page
    auto *helpPage = new QWidget;
    m_instructionsView = new QPlainTextEdit(Instructions, helpPage);
    m_instructionsView->setObjectName(QStringLiteral("Memo_help"));
    m_instructionsView->setReadOnly(true);
    auto *helpLayout = new QVBoxLayout(helpPage);
    auto *heading = new QLabel(QStringLiteral("【操　作　说　明】"), helpPage);
    heading->setAlignment(Qt::AlignHCenter);
    helpLayout->addWidget(heading);
    helpLayout->addWidget(m_instructionsView, 1);
    m_pages->addTab(helpPage, QStringLiteral("操作说明"));

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    m_backButton = button("btn_pre", QStringLiteral("上一步"));
    m_nextButton = button("btn_next", captionOf(m_nextStep));
    m_logButton = button("btn_log", QStringLiteral("升级日志"));
    m_stopButton = button("btn_stop", QStringLiteral("中断下载"));
    m_databaseButton = button("RzBitBtn1", QStringLiteral("升级数据库"));
    m_packageLink = new ClickableLabel(QStringLiteral("<a href=\"#\">手动下载安装包</a>"), this);
    m_packageLink->setObjectName(QStringLiteral("RzURLLabel1"));
    m_packageLink->setTextFormat(Qt::RichText);
    m_packageLink->setCursor(Qt::PointingHandCursor);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_packageLink);
    buttons->addStretch(1);
    for (QPushButton *b : {m_backButton, m_nextButton, m_logButton, m_stopButton, m_databaseButton})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);

    connect(m_pages, &QTabWidget::currentChanged, this, &UpdateWizard::onPageChanged);
    connect(m_backButton, &QPushButton::clicked, this, &UpdateWizard::onBackClicked);
    connect(m_nextButton, &QPushButton::clicked, this, &UpdateWizard::onNextClicked);
    connect(m_logButton, &QPushButton::clicked, this, &UpdateWizard::onLogClicked);
    connect(m_stopButton, &QPushButton::clicked, this, &UpdateWizard::onStopClicked);
    connect(m_databaseButton, &QPushButton::clicked, this, &UpdateWizard::onUpgradeDatabaseClicked);
    connect(m_packageLink, &ClickableLabel::clicked, this, &UpdateWizard::onFullPackageLinkClicked);

    // The pass reads the settings and the servers; the window shows them, its log
    // lines, its progress and each file's state.
    m_pass = std::make_unique<UpdatePass>(m_ctx.programDir);
    connect(m_pass.get(), &UpdatePass::logLine, this, &UpdateWizard::appendLog);
    connect(m_pass.get(), &UpdatePass::progress, this, &UpdateWizard::showProgress);
    connect(m_pass.get(), &UpdatePass::fileChanged, this, &UpdateWizard::showFile);
    // While a worker runs the pass, the window calls only its interrupt() and
    // cancel(); the rows are drawn from the files the signals carry.
    for (const QString &server : m_pass->serverNames())
        m_serverList->addItem(server);
    if (!m_pass->serverNames().isEmpty())
        m_serverAddress->setText(m_pass->firstServerAddress());

    m_pages->setCurrentIndex(InstructionsPage);
}

UpdateWizard::~UpdateWizard() {
    if (m_worker) {
        m_pass->cancel();
        m_worker->wait();
        delete m_worker;
    }
}

void UpdateWizard::runInWorker(std::function<void()> work, std::function<void()> then) {
    m_worker = QThread::create(std::move(work));
    connect(m_worker, &QThread::finished, this, [this, then = std::move(then)] {
        m_worker->deleteLater();
        m_worker = nullptr;
        then();
    });
    m_worker->start();
}

void UpdateWizard::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        hidePageTabsAndFocusNext();
    }
}

void UpdateWizard::hidePageTabsAndFocusNext() {
    m_pages->tabBar()->hide();
    m_nextButton->setFocus();
}

void UpdateWizard::onPageChanged(int index) {
    if (index == ServerPage) {
        m_backButton->setEnabled(false);
        if (!m_passRunning) {
            setNextStep(NextStep::Start);
            m_nextButton->setEnabled(true);
        }
    } else {
        // No way back while a pass runs: starting a second pass inside the
        // first's download loop would share its downloader.
        m_backButton->setEnabled(!m_passRunning);
    }
}

void UpdateWizard::onBackClicked() {
    if (m_passRunning)
        return;
    m_pages->setCurrentIndex(ServerPage);
    setNextStep(NextStep::Start);
    m_nextButton->setEnabled(true);
}

void UpdateWizard::onLogClicked() {
    m_pages->setCurrentIndex(LogPage);
}

void UpdateWizard::onStopClicked() {
    m_pass->interrupt();
}

void UpdateWizard::onFullPackageLinkClicked() {
    if (!m_ctx.openUrl || m_ctx.makerSite.isEmpty())
        return;
    QString site = m_ctx.makerSite;
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    m_ctx.openUrl(QUrl(site + QStringLiteral("/softdown/岚舟在线客服.rar")));
}

void UpdateWizard::appendLog(const QString &line) {
    m_logView->appendPlainText(line);
}

// Redrawing the label and gauge for every chunk would cost more than the
// transfer: the figures are shown every 64 KiB and at the end of the reply.
void UpdateWizard::showProgress(const QString &text, qint64 maximum, qint64 position) {
    if (position < m_lastShownPosition)
        m_lastShownPosition = -1; // the next download
    if (m_lastShownPosition >= 0 && position < maximum && position - m_lastShownPosition < 64 * 1024)
        return;
    m_lastShownPosition = position;
    m_progressLabel->setText(text);
    // The gauge counts in KiB past 2 GiB so that its int range holds.
    const int shift = maximum > INT_MAX ? 10 : 0;
    m_progressBar->setMaximum(int(maximum >> shift));
    m_progressBar->setValue(int(std::min(position, maximum) >> shift));
}

void UpdateWizard::markItem(QTreeWidgetItem *item, UpdatePass::Mark mark) {
    item->setData(0, Qt::UserRole, int(mark));
    QStyle::StandardPixmap icon = QStyle::SP_ArrowRight;
    switch (mark) {
    case UpdatePass::Mark::Downloaded:
        icon = QStyle::SP_DialogApplyButton;
        break;
    case UpdatePass::Mark::Failed:
        icon = QStyle::SP_DialogCancelButton;
        break;
    case UpdatePass::Mark::NotNeeded:
        icon = QStyle::SP_DialogYesButton;
        break;
    default:
        break;
    }
    item->setIcon(0, style()->standardIcon(icon));
}

// A file's row from the pass's record: its date, what it needs and its mark
// (none until the pass reaches it).
void UpdateWizard::showFile(int index, const UpdatePass::File &file) {
    QTreeWidgetItem *item = m_fileList->topLevelItem(index);
    if (!item)
        return;
    item->setText(1, file.datetime);
    item->setText(2, needText(file.need));
    if (file.mark != UpdatePass::Mark::Waiting)
        markItem(item, file.mark);
}

void UpdateWizard::onNextClicked() {
    if (m_passRunning)
        return;
    if (m_nextStep == NextStep::Install)
        finishUpdate();
    else
        runPass();
}

void UpdateWizard::setNextStep(NextStep step) {
    m_nextStep = step;
    m_nextButton->setText(captionOf(step));
}

void UpdateWizard::runPass() {
    m_pages->setCurrentIndex(ProgressPage);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_fileList->clear();
    auto *analysing = new QTreeWidgetItem({QStringLiteral("分析文件升级信息...")});
    m_fileList->addTopLevelItem(analysing);
    markItem(analysing, UpdatePass::Mark::Processing);

    m_passRunning = true;
    m_backButton->setEnabled(false);
    m_nextButton->setEnabled(false);
    m_stopButton->setEnabled(false);
    // "中断下载" pressed while no pass ran is not for this one.
    m_pass->downloader().clearInterrupt();
    const QString address = m_serverAddress->text();
    auto fetched = std::make_shared<bool>(false);
    runInWorker([this, address, fetched] { *fetched = m_pass->fetchManifest(address); },
                [this, fetched] {
                    if (m_serverAddress->text() != m_pass->serverBase())
                        m_serverAddress->setText(m_pass->serverBase());
                    if (m_closeAfterPass) {
                        endPass(true);
                        return;
                    }
                    if (!*fetched) {
                        m_passRunning = false;
                        m_nextButton->setEnabled(true);
                        m_backButton->setEnabled(m_pages->currentIndex() != ServerPage);
                        // A manifest refused for its signature or its age says so;
                        // one that could not be fetched, the usual message.
                        const QString refusal = m_pass->fetchError();
                        m_ctx.prompter->message(this, QStringLiteral("错误提示"),
                                                refusal.isEmpty() ? QStringLiteral("取得升级信息出错！")
                                                                  : refusal,
                                                Prompter::Icon::Error);
                        Q_EMIT passFinished();
                        return;
                    }
                    downloadListedFiles();
                });
}

void UpdateWizard::downloadListedFiles() {
    m_fileList->clear();
    m_progressBar->setValue(0);
    for (const UpdatePass::File &file : m_pass->files())
        m_fileList->addTopLevelItem(new QTreeWidgetItem({file.name}));

    setNextStep(NextStep::Downloading);
    m_stopButton->setEnabled(true);
    auto ok = std::make_shared<bool>(false);
    runInWorker([this, ok] { *ok = m_pass->downloadFiles(); }, [this, ok] { endPass(*ok); });
}

// The pass is over: "完成升级" when it was not interrupted and there is something
// to install, "继续下载" when something is left to fetch, "下一步" when nothing is.
void UpdateWizard::endPass(bool ok) {
    m_passRunning = false;
    m_stopButton->setEnabled(false);
    m_backButton->setEnabled(m_pages->currentIndex() != ServerPage);
    if (m_closeAfterPass) {
        Q_EMIT passFinished();
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    if (!ok) {
        m_ctx.prompter->message(this, Title, m_pass->errorText(), Prompter::Icon::Error);
        Q_EMIT passFinished();
        return;
    }
    bool left = !m_pass->complete();
    for (const UpdatePass::File &file : m_pass->files())
        left = left || file.mark == UpdatePass::Mark::Failed;
    m_nextButton->setEnabled(true);
    if (m_pages->currentIndex() == ProgressPage && m_pass->complete() && m_pass->readyCount() > 0)
        setNextStep(NextStep::Install);
    else
        setNextStep(left ? NextStep::Resume : NextStep::Start);
    Q_EMIT passFinished();
}

// Installs and starts the new console. The update is done only when that
// console is still running after the settling time: when it cannot be started
// or ends before, every file of the pass is put back from its backup and the
// previous console started, and the window stays open on the log. So it does
// when a file could not be backed up or replaced.
void UpdateWizard::finishUpdate() {
    m_nextButton->setEnabled(false);
    setNextStep(NextStep::Installing);
    m_stopButton->setEnabled(false);

    const QString console = m_pass->install();
    m_finished = true;
    if (m_pass->installFailed()) {
        if (!console.isEmpty() && m_ctx.launch && !m_ctx.launch(console))
            appendLog(QStringLiteral("原程序启动失败"));
        m_pages->setCurrentIndex(LogPage);
        return;
    }
    if (console.isEmpty() || !m_ctx.launch) {
        m_pass->finish();
        close();
        return;
    }
    if (!m_ctx.launch(console))
        return giveWay(console);
    if (!m_ctx.stillRunning || m_ctx.settleMs <= 0) {
        m_pass->finish();
        close();
        return;
    }
    // Watched until the settling time is over: a console that ends before it
    // (it failed to start for real) gives way to the previous one.
    appendLog(QStringLiteral("正在确认新程序已正常运行…"));
    m_watching = true;
    auto *watch = new LaunchWatch(m_ctx.stillRunning, m_ctx.settleMs, this);
    connect(watch, &LaunchWatch::settled, this, [this, watch, console](bool running) {
        watch->deleteLater();
        m_watching = false;
        if (!running)
            return giveWay(console);
        m_pass->finish();
        appendLog(QStringLiteral("新程序已正常运行，升级完成"));
        close();
    });
    watch->start();
}

void UpdateWizard::giveWay(const QString &console) {
    appendLog(QStringLiteral("新程序启动失败"));
    m_pass->rollBack();
    const QString previous = QFileInfo(console).isFile() ? console : QString();
    if (previous.isEmpty() || !m_ctx.launch(previous))
        appendLog(QStringLiteral("原程序启动失败"));
    else
        appendLog(QStringLiteral("已恢复原程序并重新启动"));
    m_pages->setCurrentIndex(LogPage);
}

void UpdateWizard::closeEvent(QCloseEvent *event) {
    if (m_watching) {
        // The new console is being watched: the window closes, or shows the
        // rollback, once that is decided.
        event->ignore();
        return;
    }
    if (!m_finished && !m_closeAfterPass) {
        bool allow = true;
        if (m_passRunning)
            allow = m_ctx.prompter->question(this, QStringLiteral("信息提示"),
                                             QStringLiteral("正在下载文件，要退出吗？"));
        if (m_nextStep == NextStep::Install)
            allow =
                m_ctx.prompter->question(this, QStringLiteral("信息提示"),
                                         QStringLiteral("文件下载已经完成，但并没有更新文件，要退出吗？"));
        if (!allow) {
            event->ignore();
            return;
        }
    }
    if (m_passRunning) {
        // The pass's worker is still at it: end it first, close after.
        m_closeAfterPass = true;
        m_pass->cancel();
        event->ignore();
        return;
    }
    event->accept();
}

// The statements run on the step's own thread; the window shows each one and
// the progress as the queued signals arrive, and stays free meanwhile.
void UpdateWizard::onUpgradeDatabaseClicked() {
    m_pages->setCurrentIndex(DatabasePage);
    if (!m_sqlStep) {
        m_sqlStep = std::make_unique<SqlStepRunner>(m_ctx.programDir);
        connect(
            m_sqlStep.get(), &SqlStepRunner::statement, this,
            [this](const QString &text) { m_databaseLogView->appendPlainText(text); }, Qt::QueuedConnection);
        connect(
            m_sqlStep.get(), &SqlStepRunner::totalChanged, this,
            [this](int total) {
                m_databaseProgressBar->setRange(0, std::max(total, 1)); // 0..0 would be a busy bar
                m_databaseProgressBar->setValue(0);
            },
            Qt::QueuedConnection);
        connect(
            m_sqlStep.get(), &SqlStepRunner::advanced, this,
            [this] { m_databaseProgressBar->setValue(m_databaseProgressBar->value() + 1); },
            Qt::QueuedConnection);
        connect(m_sqlStep.get(), &SqlStepRunner::finished, this, &UpdateWizard::databaseStepEnded,
                Qt::QueuedConnection);
    }
    if (m_sqlStep->running())
        return;
    m_databaseButton->setEnabled(false);
    m_sqlStep->start();
}

void UpdateWizard::databaseStepEnded(bool ok, const QString &error) {
    m_databaseButton->setEnabled(true);
    if (ok) {
        m_ctx.prompter->message(this, QStringLiteral("操作提醒"),
                                QStringLiteral("数据升级成功！请保证您的管理系统也是最新的！"),
                                Prompter::Icon::Information);
    } else {
        m_databaseLogView->appendPlainText(error);
        m_ctx.prompter->message(this, QStringLiteral("操作提醒"), QStringLiteral("数据升级失败！"),
                                Prompter::Icon::Error);
    }
    Q_EMIT databaseStepFinished();
}
