#include "updater/UpdateWizard.h"

#include "widgets/ClickableLabel.h"

#include "updater/Downloader.h"
#include "core/HttpClient.h"
#include "core/IniFile.h"
#include "updater/Manifest.h"
#include "widgets/Prompter.h"
#include "updater/SqlStep.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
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
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace {

const QString Title = QStringLiteral("岚舟在线客服更新系统");
const QString CaptionNext = QStringLiteral("下一步");
const QString CaptionRunning = QStringLiteral("正下载文件..");
const QString CaptionFinish = QStringLiteral("完成升级");
const QString CaptionResume = QStringLiteral("继续下载");
const QString CaptionCopying = QStringLiteral("复制新文件..");
const QString ManifestFile = QStringLiteral("update/update.ini");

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

// A file or folder path of the installation, written with "/" on every platform.
QString joinPath(const QString &dir, const QString &name) {
    return QDir(dir).filePath(name);
}

// Copies src over dst through a temporary file beside dst, so that dst is either
// the old or the whole new file. Keeps dst's permissions when it existed.
bool replaceFile(const QString &src, const QString &dst) {
    const QString tmp = dst + QStringLiteral(".part-new");
    QFile::remove(tmp);
    if (!QFile::copy(src, tmp))
        return false;
    QFileDevice::Permissions perms = QFile::exists(dst) ? QFile::permissions(dst)
                                                        : (QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QFile::setPermissions(tmp, perms | QFileDevice::WriteOwner);
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(dst).constData()) != 0) {
        QFile::remove(tmp);
        return false;
    }
    return true;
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

    // 0: the server page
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

    // 1: progress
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

    // 2: the log
    auto *logPage = new QWidget;
    Memo1 = new QPlainTextEdit(logPage);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    auto *logLayout = new QVBoxLayout(logPage);
    logLayout->addWidget(new QLabel(QStringLiteral("升级记录"), logPage));
    logLayout->addWidget(Memo1, 1);
    RzPageControl1->addTab(logPage, QStringLiteral("升级日志"));

    // 3: the database step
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

    // 4: instructions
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

    connect(RzPageControl1, &QTabWidget::currentChanged, this, &UpdateWizard::RzPageControl1Change);
    connect(btn_pre, &QPushButton::clicked, this, &UpdateWizard::btn_preClick);
    connect(btn_next, &QPushButton::clicked, this, &UpdateWizard::btn_nextClick);
    connect(btn_log, &QPushButton::clicked, this, &UpdateWizard::btn_logClick);
    connect(btn_stop, &QPushButton::clicked, this, &UpdateWizard::btn_stopClick);
    connect(RzBitBtn1, &QPushButton::clicked, this, &UpdateWizard::RzBitBtn1Click);
    connect(RzURLLabel1, &ClickableLabel::clicked, this, &UpdateWizard::RzURLLabel1Click);

    // Creation: the settings, the servers and the downloader.
    DownloadView view;
    view.log = [this](const QString &line) { log(line); };
    // Redrawing the label and gauge for every 4 KiB chunk would cost more than the
    // transfer: the figures are shown every 64 KiB and at the end of the reply.
    view.progress = [this, lastShown = qint64(-1)](const QString &text, qint64 maximum,
                                                   qint64 position) mutable {
        if (position < lastShown)
            lastShown = -1; // the next download
        if (lastShown >= 0 && position < maximum && position - lastShown < 64 * 1024)
            return;
        lastShown = position;
        RzLabel4->setText(text);
        // The gauge counts in KiB past 2 GiB so that its int range holds.
        const int shift = maximum > INT_MAX ? 10 : 0;
        Gauge_process->setMaximum(int(maximum >> shift));
        Gauge_process->setValue(int(std::min(position, maximum) >> shift));
    };
    view.processEvents = [] { QApplication::processEvents(); };
    m_downloader = std::make_unique<Downloader>(std::move(view));

    IniFile plov(plovPath(), IniFile::Encoding::Utf8);
    plov.load();
    m_subSys = plov.value(QStringLiteral("plov"), QStringLiteral("SubSys"));
    bool okTimeout = false;
    const int timeoutMs = plov.value(QStringLiteral("plov"), QStringLiteral("timeout_ms")).toInt(&okTimeout);
    if (okTimeout && timeoutMs > 0)
        m_downloader->setTimeoutMs(timeoutMs);
    const QStringList servers = plov.keys(QStringLiteral("update"));
    for (const QString &server : servers)
        ListBox_servers->addItem(server);
    if (!servers.isEmpty())
        Edt_url->setText(plov.value(QStringLiteral("update"), servers.first()));

    m_HTTPFiles = std::make_unique<HttpClient>(HttpTimeouts{5000, 5000});
    RzPageControl1->setCurrentIndex(4);
}

UpdateWizard::~UpdateWizard() = default;

QString UpdateWizard::plovPath() const {
    return joinPath(m_ctx.programDir, QStringLiteral("plov.ini"));
}

QString UpdateWizard::programPath(const QString &name) const {
    return joinPath(m_ctx.programDir, name);
}

void UpdateWizard::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void UpdateWizard::FormShow() {
    RzPageControl1->tabBar()->hide();
    btn_next->setFocus();
}

void UpdateWizard::RzPageControl1Change(int index) {
    if (index == 0) {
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

void UpdateWizard::btn_preClick() {
    if (m_passRunning)
        return;
    m_manifestConnected = false;
    RzPageControl1->setCurrentIndex(0);
    btn_next->setText(CaptionNext);
    btn_next->setEnabled(true);
}

void UpdateWizard::btn_logClick() {
    RzPageControl1->setCurrentIndex(2);
}

void UpdateWizard::btn_stopClick() {
    m_complete = false;
    m_downloader->interrupt();
    log(QStringLiteral("已中断下载;\n"));
}

void UpdateWizard::RzURLLabel1Click() {
    if (!m_ctx.openUrl || m_ctx.makerSite.isEmpty())
        return;
    QString site = m_ctx.makerSite;
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    m_ctx.openUrl(QUrl(site + QStringLiteral("/softdown/岚舟在线客服.rar")));
}

void UpdateWizard::log(const QString &line) {
    QString text = line;
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    Memo1->appendPlainText(text);
}

void UpdateWizard::setMark(int row, int mark) {
    QTreeWidgetItem *item = ListView_files->topLevelItem(row);
    if (!item)
        return;
    item->setData(0, Qt::UserRole, mark);
    QStyle::StandardPixmap icon = QStyle::SP_ArrowRight;
    switch (mark) {
    case Downloaded:
        icon = QStyle::SP_DialogApplyButton;
        break;
    case Failed:
        icon = QStyle::SP_DialogCancelButton;
        break;
    case NotNeeded:
        icon = QStyle::SP_DialogYesButton;
        break;
    default:
        break;
    }
    item->setIcon(0, style()->standardIcon(icon));
}

void UpdateWizard::btn_nextClick() {
    if (m_passRunning)
        return;
    if (btn_next->text() == CaptionFinish)
        finishUpdate();
    else
        runPass();
}

bool UpdateWizard::fetchManifest() {
    QString base = Edt_url->text();
    if (!base.endsWith(QLatin1Char('/')))
        Edt_url->setText(base += QLatin1Char('/'));
    try {
        if (!base.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
            !base.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            return false;
        const HttpResponse reply = m_HTTPFiles->get(
            base + m_subSys + QStringLiteral(".htm"),
            {{"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}, {"Accept", "text/html, */*"}});
        if (reply.status != 200)
            return false;
        m_manifestConnected = true;
        QFile out(programPath(ManifestFile));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QByteArray text = (HttpClient::decodeText(reply) + QLatin1Char('\n')).toUtf8();
        if (out.write(text) != text.size() || !out.flush())
            return false;
        out.close();
        IniFile manifest(programPath(ManifestFile), IniFile::Encoding::Utf8);
        if (!manifest.load())
            return false;
        m_files = manifest.sections();
        return true;
    } catch (const TransferError &) {
        return false;
    }
}

void UpdateWizard::runPass() {
    RzPageControl1->setCurrentIndex(1);
    Gauge_process->setRange(0, 100);
    Gauge_process->setValue(0);
    ListView_files->clear();
    ListView_files->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("分析文件升级信息...")}));
    setMark(0, Processing);
    m_files.clear();

    if (!fetchManifest()) {
        m_manifestConnected = false;
        m_ctx.prompter->message(this, QStringLiteral("错误提示"), QStringLiteral("取得升级信息出错！"),
                                Prompter::Icon::Error);
        return;
    }

    ListView_files->clear();
    Gauge_process->setValue(0);
    for (const QString &name : m_files)
        ListView_files->addTopLevelItem(new QTreeWidgetItem({name}));

    m_passRunning = true;
    btn_pre->setEnabled(false);
    btn_next->setEnabled(false);
    btn_next->setText(CaptionRunning);
    btn_stop->setEnabled(true);

    std::optional<bool> lastOutcome;
    try {
        for (int row = 0; row < m_files.size() && !m_closeAfterPass; ++row)
            lastOutcome = processFile(row, m_files[row]);
    } catch (const std::exception &e) {
        endPassWithError(QString::fromStdString(e.what()));
        return;
    }

    m_passRunning = false;
    btn_stop->setEnabled(false);
    m_manifestConnected = false;
    btn_next->setEnabled(true);
    btn_pre->setEnabled(RzPageControl1->currentIndex() != 0);
    if (lastOutcome)
        m_complete = m_complete || *lastOutcome;
    btn_next->setText(RzPageControl1->currentIndex() == 1 && m_complete ? CaptionFinish : CaptionResume);
    if (m_closeAfterPass)
        QTimer::singleShot(0, this, &QWidget::close);
}

void UpdateWizard::endPassWithError(const QString &message) {
    m_passRunning = false;
    btn_stop->setEnabled(false);
    m_manifestConnected = false;
    btn_pre->setEnabled(RzPageControl1->currentIndex() != 0);
    m_ctx.prompter->message(this, Title, message, Prompter::Icon::Error);
    if (m_closeAfterPass)
        QTimer::singleShot(0, this, &QWidget::close);
}

bool UpdateWizard::processFile(int row, const QString &name) {
    setMark(row, Processing);
    QTreeWidgetItem *item = ListView_files->topLevelItem(row);
    IniFile manifest(programPath(ManifestFile), IniFile::Encoding::Utf8);
    manifest.load();
    const QString datetime = manifest.value(name, QStringLiteral("datetime"));
    item->setText(1, datetime);

    if (!Manifest::isSafeName(name)) {
        log(name + QStringLiteral("文件名超出程序目录，拒绝下载\n"));
        setMark(row, Failed);
        return false;
    }
    const QString address = Manifest::fileAddress(Edt_url->text(), name);
    const QString localPath = programPath(QStringLiteral("update/") + name);
    log(QStringLiteral("连接远程文件：") + address + QLatin1Char('\n'));

    const QString installed = programPath(name);
    if (!QFileInfo::exists(installed)) {
        item->setText(2, QStringLiteral("需要创建"));
    } else {
        const std::optional<QDateTime> serverDate = Manifest::parseDateTime(datetime);
        if (!serverDate)
            throw std::runtime_error(QStringLiteral("“%1”不是有效的日期时间").arg(datetime).toStdString());
        if (*serverDate > Manifest::fileDate(installed)) {
            item->setText(2, QStringLiteral("需要升级"));
        } else {
            item->setText(2, QStringLiteral("不需更新"));
            setMark(row, NotNeeded);
            log(name + QStringLiteral("文件不需要更新，跳过下载\n"));
            return true;
        }
    }

    bool ok = false;
    try {
        ok = m_downloader->download(address, localPath);
    } catch (const LocalFileError &) {
        throw std::runtime_error(QStringLiteral("无法打开文件“%1”").arg(localPath).toStdString());
    }
    const QByteArray expected = manifest.value(name, QStringLiteral("sha256")).trimmed().toLower().toLatin1();
    if (ok && !expected.isEmpty() && Manifest::sha256Hex(localPath) != expected) {
        // Not the file the manifest describes: never installed, fetched afresh next time.
        QFile::remove(localPath);
        log(name + QStringLiteral("文件校验失败（SHA-256 不符），不予安装\n"));
        ok = false;
    }
    setMark(row, ok ? Downloaded : Failed);
    return ok;
}

void UpdateWizard::finishUpdate() {
    btn_next->setEnabled(false);
    btn_next->setText(CaptionCopying);
    btn_stop->setEnabled(false);

    for (const QString &name : std::as_const(m_files)) {
        if (!Manifest::isSafeName(name))
            continue;
        const QString backup = programPath(QStringLiteral("backup/") + name + QStringLiteral(".bak"));
        if (QFileInfo::exists(programPath(name)))
            replaceFile(programPath(name), backup);
    }
    for (int row = 0; row < m_files.size(); ++row) {
        // Only copies that completed (and matched) in the last pass: a partial
        // one stays in "update" for the next run to resume.
        QTreeWidgetItem *item = ListView_files->topLevelItem(row);
        if (item && item->data(0, Qt::UserRole).toInt() == Downloaded && Manifest::isSafeName(m_files[row]))
            installFile(m_files[row]);
    }

    IniFile plov(plovPath(), IniFile::Encoding::Utf8);
    plov.load();
    const QString exe = plov.value(QStringLiteral("plov"), QStringLiteral("exe")).trimmed();
    if (!exe.isEmpty() && Manifest::isSafeName(exe)) {
        const QString console = programPath(QStringLiteral("qorx"));
        const QString newConsole = programPath(exe);
        // The console is replaced only by a file that is there to replace it.
        if (QFileInfo(newConsole).isFile() && QFileInfo(newConsole) != QFileInfo(console)) {
            QFile::remove(console);
            QFile::rename(newConsole, console);
        }
        QFile::setPermissions(console, QFile::permissions(console) | QFileDevice::ExeOwner |
                                           QFileDevice::ExeGroup | QFileDevice::ExeOther);
        if (QFileInfo(console).isFile() && m_ctx.launch)
            m_ctx.launch(console);
    }
    m_finished = true;
    close();
}

void UpdateWizard::installFile(const QString &name) {
    const QString fresh = programPath(QStringLiteral("update/") + name);
    if (!QFileInfo(fresh).isFile())
        return;
    if (replaceFile(fresh, programPath(name)))
        QFile::remove(fresh);
}

void UpdateWizard::closeEvent(QCloseEvent *event) {
    if (!m_finished && !m_closeAfterPass) {
        bool allow = true;
        if (m_manifestConnected)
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
        // The download loop is below us on the stack: end it first, close after.
        m_closeAfterPass = true;
        m_downloader->interrupt();
        event->ignore();
        return;
    }
    m_manifestConnected = false;
    event->accept();
}

void UpdateWizard::RzBitBtn1Click() {
    RzPageControl1->setCurrentIndex(3);
    if (!m_sqlStep) {
        SqlStep::View view;
        view.log = [this](const QString &statement) { Memo2->appendPlainText(statement); };
        view.setTotal = [this](int total) {
            RzProgressBar1->setRange(0, std::max(total, 1)); // 0..0 would be a busy bar
            RzProgressBar1->setValue(0);
        };
        view.advance = [this] {
            RzProgressBar1->setValue(RzProgressBar1->value() + 1);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        m_sqlStep = std::make_unique<SqlStep>(m_ctx.programDir, std::move(view));
    }
    if (m_sqlStep->run()) {
        m_ctx.prompter->message(this, QStringLiteral("操作提醒"),
                                QStringLiteral("数据升级成功！请保证您的管理系统也是最新的！"),
                                Prompter::Icon::Information);
    } else {
        Memo2->appendPlainText(m_sqlStep->errorText());
        m_ctx.prompter->message(this, QStringLiteral("操作提醒"), QStringLiteral("数据升级失败！"),
                                Prompter::Icon::Error);
    }
}
