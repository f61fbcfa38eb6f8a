#include "updater/UpdateWizard.h"

#include "updater/SqlStep.h"
#include "widgets/ClickableLabel.h"
#include "widgets/Prompter.h"

#include <QCloseEvent>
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
const QString CaptionNext = QStringLiteral("下一步");
const QString CaptionRunning = QStringLiteral("正下载文件..");
const QString CaptionFinish = QStringLiteral("完成升级");
const QString CaptionResume = QStringLiteral("继续下载");
const QString CaptionCopying = QStringLiteral("复制新文件..");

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

    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));

    // The server page
    auto *serverPage = new QWidget;
    ListBox_servers = new QListWidget(serverPage);
    ListBox_servers->setObjectName(QStringLiteral("ListBox_servers"));
    Edt_url = new QLineEdit(serverPage);
    Edt_url->setObjectName(QStringLiteral("Edt_url"));
    Edt_url->setReadOnly(true);
    auto *serverLayout = new QVBoxLayout(serverPage);
    serverLayout->addWidget(ListBox_servers);
    auto *urlRow = new QHBoxLayout;
    urlRow->addWidget(new QLabel(QStringLiteral("服务器地址："), serverPage));
    urlRow->addWidget(Edt_url, 1);
    serverLayout->addLayout(urlRow);
    RzPageControl1->addTab(serverPage, QStringLiteral("选择升级服务器"));

    // The progress page
    auto *progressPage = new QWidget;
    ListView_files = new QTreeWidget(progressPage);
    ListView_files->setObjectName(QStringLiteral("ListView_files"));
    ListView_files->setHeaderLabels(
        {QStringLiteral("文件名"), QStringLiteral("修改日期"), QStringLiteral("本地状态")});
    ListView_files->setRootIsDecorated(false);
    ListView_files->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    Gauge_process = new QProgressBar(progressPage);
    Gauge_process->setObjectName(QStringLiteral("Gauge_process"));
    RzLabel4 = new QLabel(QStringLiteral("升级进度"), progressPage);
    RzLabel4->setObjectName(QStringLiteral("RzLabel4"));
    RzLabel4->setTextFormat(Qt::PlainText);
    auto *progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addWidget(ListView_files, 1);
    progressLayout->addWidget(Gauge_process);
    progressLayout->addWidget(RzLabel4);
    RzPageControl1->addTab(progressPage, QStringLiteral("升级进度"));

    // The log page
    auto *logPage = new QWidget;
    Memo1 = new QPlainTextEdit(logPage);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    auto *logLayout = new QVBoxLayout(logPage);
    logLayout->addWidget(new QLabel(QStringLiteral("升级记录"), logPage));
    logLayout->addWidget(Memo1, 1);
    RzPageControl1->addTab(logPage, QStringLiteral("升级日志"));

    // The database page
    auto *sqlPage = new QWidget;
    Memo2 = new QPlainTextEdit(sqlPage);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    RzProgressBar1 = new QProgressBar(sqlPage);
    RzProgressBar1->setObjectName(QStringLiteral("RzProgressBar1"));
    RzProgressBar1->setRange(0, 1);
    RzProgressBar1->setValue(0);
    auto *sqlLayout = new QVBoxLayout(sqlPage);
    sqlLayout->addWidget(new QLabel(QStringLiteral("升级记录"), sqlPage));
    sqlLayout->addWidget(Memo2, 1);
    sqlLayout->addWidget(RzProgressBar1);
    RzPageControl1->addTab(sqlPage, QStringLiteral("升级数据库"));

    // The instructions page
    auto *helpPage = new QWidget;
    Memo_help = new QPlainTextEdit(Instructions, helpPage);
    Memo_help->setObjectName(QStringLiteral("Memo_help"));
    Memo_help->setReadOnly(true);
    auto *helpLayout = new QVBoxLayout(helpPage);
    auto *heading = new QLabel(QStringLiteral("【操　作　说　明】"), helpPage);
    heading->setAlignment(Qt::AlignHCenter);
    helpLayout->addWidget(heading);
    helpLayout->addWidget(Memo_help, 1);
    RzPageControl1->addTab(helpPage, QStringLiteral("操作说明"));

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    btn_pre = button("btn_pre", QStringLiteral("上一步"));
    btn_next = button("btn_next", CaptionNext);
    btn_log = button("btn_log", QStringLiteral("升级日志"));
    btn_stop = button("btn_stop", QStringLiteral("中断下载"));
    RzBitBtn1 = button("RzBitBtn1", QStringLiteral("升级数据库"));
    RzURLLabel1 = new ClickableLabel(QStringLiteral("<a href=\"#\">手动下载安装包</a>"), this);
    RzURLLabel1->setObjectName(QStringLiteral("RzURLLabel1"));
    RzURLLabel1->setTextFormat(Qt::RichText);
    RzURLLabel1->setCursor(Qt::PointingHandCursor);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(RzURLLabel1);
    buttons->addStretch(1);
    for (QPushButton *b : {btn_pre, btn_next, btn_log, btn_stop, RzBitBtn1})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(RzPageControl1, 1);
    layout->addLayout(buttons);

    connect(RzPageControl1, &QTabWidget::currentChanged, this, &UpdateWizard::onPageChanged);
    connect(btn_pre, &QPushButton::clicked, this, &UpdateWizard::onBackClicked);
    connect(btn_next, &QPushButton::clicked, this, &UpdateWizard::onNextClicked);
    connect(btn_log, &QPushButton::clicked, this, &UpdateWizard::onLogClicked);
    connect(btn_stop, &QPushButton::clicked, this, &UpdateWizard::onStopClicked);
    connect(RzBitBtn1, &QPushButton::clicked, this, &UpdateWizard::onUpgradeDatabaseClicked);
    connect(RzURLLabel1, &ClickableLabel::clicked, this, &UpdateWizard::onFullPackageLinkClicked);

    // The pass reads the settings and the servers; the window shows them, its log
    // lines, its progress and each file's state.
    m_pass = std::make_unique<UpdatePass>(m_ctx.programDir);
    connect(m_pass.get(), &UpdatePass::logLine, this, &UpdateWizard::appendLog);
    connect(m_pass.get(), &UpdatePass::progress, this, &UpdateWizard::showProgress);
    connect(m_pass.get(), &UpdatePass::fileChanged, this, &UpdateWizard::showFile);
    // While a worker runs the pass, the window calls only its interrupt() and
    // cancel(); the rows are drawn from the files the signals carry.
    for (const QString &server : m_pass->serverNames())
        ListBox_servers->addItem(server);
    if (!m_pass->serverNames().isEmpty())
        Edt_url->setText(m_pass->firstServerAddress());

    RzPageControl1->setCurrentIndex(InstructionsPage);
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
    RzPageControl1->tabBar()->hide();
    btn_next->setFocus();
}

void UpdateWizard::onPageChanged(int index) {
    if (index == ServerPage) {
        btn_pre->setEnabled(false);
        if (!m_passRunning) {
            btn_next->setText(CaptionNext);
            btn_next->setEnabled(true);
        }
    } else {
        // No way back while a pass runs: starting a second pass inside the
        // first's download loop would share its downloader.
        btn_pre->setEnabled(!m_passRunning);
    }
}

void UpdateWizard::onBackClicked() {
    if (m_passRunning)
        return;
    RzPageControl1->setCurrentIndex(ServerPage);
    btn_next->setText(CaptionNext);
    btn_next->setEnabled(true);
}

void UpdateWizard::onLogClicked() {
    RzPageControl1->setCurrentIndex(LogPage);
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
    Memo1->appendPlainText(line);
}

// Redrawing the label and gauge for every chunk would cost more than the
// transfer: the figures are shown every 64 KiB and at the end of the reply.
void UpdateWizard::showProgress(const QString &text, qint64 maximum, qint64 position) {
    if (position < m_lastShownPosition)
        m_lastShownPosition = -1; // the next download
    if (m_lastShownPosition >= 0 && position < maximum && position - m_lastShownPosition < 64 * 1024)
        return;
    m_lastShownPosition = position;
    RzLabel4->setText(text);
    // The gauge counts in KiB past 2 GiB so that its int range holds.
    const int shift = maximum > INT_MAX ? 10 : 0;
    Gauge_process->setMaximum(int(maximum >> shift));
    Gauge_process->setValue(int(std::min(position, maximum) >> shift));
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
    QTreeWidgetItem *item = ListView_files->topLevelItem(index);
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
    if (btn_next->text() == CaptionFinish)
        finishUpdate();
    else
        runPass();
}

void UpdateWizard::runPass() {
    RzPageControl1->setCurrentIndex(ProgressPage);
    Gauge_process->setRange(0, 100);
    Gauge_process->setValue(0);
    ListView_files->clear();
    auto *analysing = new QTreeWidgetItem({QStringLiteral("分析文件升级信息...")});
    ListView_files->addTopLevelItem(analysing);
    markItem(analysing, UpdatePass::Mark::Processing);

    m_passRunning = true;
    btn_pre->setEnabled(false);
    btn_next->setEnabled(false);
    btn_stop->setEnabled(false);
    // "中断下载" pressed while no pass ran is not for this one.
    m_pass->downloader().clearInterrupt();
    const QString address = Edt_url->text();
    auto fetched = std::make_shared<bool>(false);
    runInWorker([this, address, fetched] { *fetched = m_pass->fetchManifest(address); },
                [this, fetched] {
                    if (Edt_url->text() != m_pass->serverBase())
                        Edt_url->setText(m_pass->serverBase());
                    if (m_closeAfterPass) {
                        endPass(true);
                        return;
                    }
                    if (!*fetched) {
                        m_passRunning = false;
                        btn_next->setEnabled(true);
                        btn_pre->setEnabled(RzPageControl1->currentIndex() != ServerPage);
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
    ListView_files->clear();
    Gauge_process->setValue(0);
    for (const UpdatePass::File &file : m_pass->files())
        ListView_files->addTopLevelItem(new QTreeWidgetItem({file.name}));

    btn_next->setText(CaptionRunning);
    btn_stop->setEnabled(true);
    auto ok = std::make_shared<bool>(false);
    runInWorker([this, ok] { *ok = m_pass->downloadFiles(); }, [this, ok] { endPass(*ok); });
}

// The pass is over: "完成升级" when it was not interrupted and there is something
// to install, "继续下载" when something is left to fetch, "下一步" when nothing is.
void UpdateWizard::endPass(bool ok) {
    m_passRunning = false;
    btn_stop->setEnabled(false);
    btn_pre->setEnabled(RzPageControl1->currentIndex() != ServerPage);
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
    btn_next->setEnabled(true);
    if (RzPageControl1->currentIndex() == ProgressPage && m_pass->complete() && m_pass->readyCount() > 0)
        btn_next->setText(CaptionFinish);
    else
        btn_next->setText(left ? CaptionResume : CaptionNext);
    Q_EMIT passFinished();
}

// Installs and starts the new console. When it cannot be started, the previous
// one is put back and started, and the window stays open on the log.
void UpdateWizard::finishUpdate() {
    btn_next->setEnabled(false);
    btn_next->setText(CaptionCopying);
    btn_stop->setEnabled(false);

    const QString console = m_pass->install();
    m_finished = true;
    if (console.isEmpty() || !m_ctx.launch || m_ctx.launch(console)) {
        close();
        return;
    }
    if (m_pass->restorePreviousConsole() && !m_ctx.launch(console))
        appendLog(QStringLiteral("原程序启动失败"));
    RzPageControl1->setCurrentIndex(LogPage);
}

void UpdateWizard::closeEvent(QCloseEvent *event) {
    if (!m_finished && !m_closeAfterPass) {
        bool allow = true;
        if (m_passRunning)
            allow = m_ctx.prompter->question(this, QStringLiteral("信息提示"),
                                             QStringLiteral("正在下载文件，要退出吗？"));
        if (btn_next->text() == CaptionFinish)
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
    RzPageControl1->setCurrentIndex(DatabasePage);
    if (!m_sqlStep) {
        m_sqlStep = std::make_unique<SqlStepRunner>(m_ctx.programDir);
        connect(
            m_sqlStep.get(), &SqlStepRunner::statement, this,
            [this](const QString &text) { Memo2->appendPlainText(text); }, Qt::QueuedConnection);
        connect(
            m_sqlStep.get(), &SqlStepRunner::totalChanged, this,
            [this](int total) {
                RzProgressBar1->setRange(0, std::max(total, 1)); // 0..0 would be a busy bar
                RzProgressBar1->setValue(0);
            },
            Qt::QueuedConnection);
        connect(
            m_sqlStep.get(), &SqlStepRunner::advanced, this,
            [this] { RzProgressBar1->setValue(RzProgressBar1->value() + 1); }, Qt::QueuedConnection);
        connect(m_sqlStep.get(), &SqlStepRunner::finished, this, &UpdateWizard::databaseStepEnded,
                Qt::QueuedConnection);
    }
    if (m_sqlStep->running())
        return;
    RzBitBtn1->setEnabled(false);
    m_sqlStep->start();
}

void UpdateWizard::databaseStepEnded(bool ok, const QString &error) {
    RzBitBtn1->setEnabled(true);
    if (ok) {
        m_ctx.prompter->message(this, QStringLiteral("操作提醒"),
                                QStringLiteral("数据升级成功！请保证您的管理系统也是最新的！"),
                                Prompter::Icon::Information);
    } else {
        Memo2->appendPlainText(error);
        m_ctx.prompter->message(this, QStringLiteral("操作提醒"), QStringLiteral("数据升级失败！"),
                                Prompter::Icon::Error);
    }
    Q_EMIT databaseStepFinished();
}
