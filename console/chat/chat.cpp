/*
 * Tfrm_chat is the agent's fixed-size, always-on-top window of five chat slots, each a tab built
 * from one SlotTable row with its own poll timer and chat-service client. startChat fills a slot,
 * shows its tab and starts polling. Each tick of poll asks GetChatLog for the visitor's text and
 * appends it, or ends the chat on the "leave" reply. send writes the agent's HTML with WriteLog
 * and echoes it. closeSlot calls RemoveChatId and gives the slot's name back to the shared
 * FreeSlotList. Closing the window resets every slot and that list.
 */
#include "chat.h"

#include "AppContext.h"
#include "Clock.h"
#include "Ports.h"
#include "Prompter.h"
#include "ServiceError.h"
#include "ServiceFactory.h"
#include "SoundPlayer.h"
#include "WebStrip.h"
#include "login.h"
#include "uHtmlEdit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString Caption = QStringLiteral("管理员的对话窗口");
const QString ApplicationTitle = QStringLiteral("岚舟在线客服");
const QString Notice = QStringLiteral("提示");

const QString MsgNetwork = QStringLiteral("网络连接错误！");
const QString MsgVisitorLeft = QStringLiteral("访客已经离开交谈.");
const QString MsgAskClose = QStringLiteral("是否关闭该页面？");
const QString MsgSaved = QStringLiteral("聊天记录保存成功!路径为");
const QString MsgAskView = QStringLiteral("是否查看聊天记录？");
// The one GetChatLog reply that poll treats as the visitor leaving; any other non-empty reply is
// shown as the visitor's text.
const QString LeaveReply = QStringLiteral("leave");
const QString DefaultFont = QStringLiteral("宋体");
const QString NewMessageSound = QStringLiteral("1.wav");

// Interval of every slot's poll timer: at 1800 ms a busy slot calls GetChatLog about 33 times a
// minute.
constexpr int PollIntervalMs = 1800;

// The controls of one chat slot, by object name. Every slot is built from its
// row; the behaviour is the same for all five.
struct SlotRow {
    const char *tabSheet;
    const char *chatCode;     // hidden edit holding the chat code
    const char *transcript;   // read-only editor of the conversation
    const char *input;        // the agent's editor
    const char *timer;        // poll timer
    const char *send;         // "发送"
    const char *save;         // "保存"
    const char *close;        // "关闭"
    const char *visitorLabel; // visitor's IP and region
    const char *composerBar;  // the panel below the transcript
    const char *fontSelector;
    const char *sizeSelector;
    // The echo reads time, this lead, display name, then "]"; with two blanks it looks like
    // "10:02:03  [name]".
    const char *echoLead; // between the time and the display name in the echo
};

// Row i belongs to slot i + 1, and tab index i is that slot's tab, which is why the slot methods
// use n - 1 as the tab index.
constexpr SlotRow SlotTable[Tfrm_chat::SlotCount] = {
    {"TabSheet1", "Edit1", "HtmlEdit1", "HtmlEdit2", "Timer1", "TeButton1", "TeButton6", "TeButton7",
     "bsSkinLabel3", "bsSkinPanel29", "bsSkinComboBox2", "bsSkinComboBox3", "  ["},
    {"TabSheet2", "Edit2", "HtmlEdit4", "HtmlEdit3", "Timer2", "TeButton2", "TeButton9", "TeButton8",
     "bsSkinLabel6", "bsSkinPanel5", "bsSkinComboBox4", "bsSkinComboBox5", "  ["},
    // This slot's echo has always carried a single blank.
    {"TabSheet3", "Edit3", "HtmlEdit6", "HtmlEdit5", "Timer3", "TeButton3", "TeButton10", "TeButton11",
     "bsSkinLabel9", "bsSkinPanel46", "bsSkinComboBox7", "bsSkinComboBox8", " ["},
    {"TabSheet4", "Edit4", "HtmlEdit8", "HtmlEdit7", "Timer4", "TeButton4", "TeButton12", "TeButton13",
     "bsSkinLabel12", "bsSkinPanel55", "bsSkinComboBox10", "bsSkinComboBox11", "  ["},
    {"TabSheet5", "Edit5", "HtmlEdit10", "HtmlEdit9", "Timer5", "TeButton5", "TeButton14", "TeButton15",
     "bsSkinLabel15", "bsSkinPanel64", "bsSkinComboBox13", "bsSkinComboBox14", "  ["},
};

// send uses the chosen index plus one as the font size, so "二号" (index 1) gives size 2.
const QStringList SizeItems = {QStringLiteral("一号"), QStringLiteral("二号"), QStringLiteral("三号"),
                               QStringLiteral("四号"), QStringLiteral("五号"), QStringLiteral("六号"),
                               QStringLiteral("七号")};

// Sets the Qt object name and hands back the same pointer, so a widget can be made and named in
// one expression.
template <typename W> W *named(W *widget, const char *name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The picture of the left panel, drawn rather than shipped as a file.
QPixmap sidePicture() {
    // Same size as the left panel's geometry below (117 by 496, the window's full height), so the
    // picture fills the panel.
    QPixmap picture(117, 496);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, picture.height());
    gradient.setColorAt(0.0, QColor(0x2a, 0x6f, 0xb8));
    gradient.setColorAt(1.0, QColor(0xd8, 0xe8, 0xf8));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(13);
    font.setBold(true);
    painter.setFont(font);
    // The caption is drawn one character per line, because of the "\n" separators, down the narrow
    // panel.
    painter.drawText(QRect(0, 24, picture.width(), 200), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral("在\n线\n客\n服"));
    return picture;
}

QString bannerHtml() {
    return QStringLiteral("<div style=\"font-size:18px;font-weight:bold;color:#1a5fb4\">") +
           ApplicationTitle + QStringLiteral("</div>");
}

} // namespace

// One slot's widgets and client. n is the 1-based number that every accessor and slot method
// takes.
struct Tfrm_chat::Slot {
    int n = 0;
    QString echoLead;
    QWidget *tabSheet = nullptr;
    QLineEdit *chatCode = nullptr;
    THtmlEdit *transcript = nullptr;
    THtmlEdit *input = nullptr;
    QTimer *timer = nullptr;
    QPushButton *send = nullptr;
    QPushButton *save = nullptr;
    QPushButton *close = nullptr;
    QLabel *visitorLabel = nullptr;
    QWidget *composerBar = nullptr;
    QComboBox *fontSelector = nullptr;
    QComboBox *sizeSelector = nullptr;
    // The slot's own client of the chat port.
    std::unique_ptr<ChatServicePort> client;

    // With no client, every service call throws the Transport error here, so the ServiceError
    // handlers of poll, send and closeSlot also cover a context without services.
    ChatServicePort &service() const {
        if (!client)
            throw ServiceError(ServiceError::Kind::Transport, QStringLiteral("no chat service client"));
        return *client;
    }
};

// CustomizeWindowHint with only WindowTitleHint asks for a title bar without the default frame
// buttons, and the window stays above others.
Tfrm_chat::Tfrm_chat(AppContext &context, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_ctx(context) {
    setObjectName(QStringLiteral("frm_chat"));
    setWindowTitle(Caption);
    // Every child below is placed at fixed coordinates inside this 605 by 496 area.
    setFixedSize(605, 496);

    auto *leftPanel = new QLabel(this);
    leftPanel->setObjectName(QStringLiteral("sidePanel"));
    leftPanel->setScaledContents(true);
    leftPanel->setPixmap(sidePicture());
    leftPanel->setGeometry(0, 0, 117, 496);

    auto *bannerPanel = new QWidget(this);
    bannerPanel->setObjectName(QStringLiteral("bannerPanel"));
    bannerPanel->setGeometry(120, 0, 482, 62);
    // The maker's page is fetched in the background; until it arrives (or when it
    // cannot be fetched) the banner shows the application's title.
    WebBrowser1 = named(new WebStrip(bannerPanel), "WebBrowser1");
    WebBrowser1->setGeometry(0, 0, 482, 62);
    WebBrowser1->setHtml(bannerHtml());

    RzPageControl1 = named(new QTabWidget(this), "RzPageControl1");
    RzPageControl1->setGeometry(120, 62, 482, 434);

    Label2 = named(new QLabel(this), "Label2");
    Label2->setTextFormat(Qt::PlainText);
    Label2->hide();

    // Tabs are added in slot order, so a slot's tab index is always its number minus one.
    for (int i = 0; i < SlotCount; ++i) {
        const SlotRow &row = SlotTable[i];
        auto s = std::make_unique<Slot>();
        s->n = i + 1;
        s->echoLead = QLatin1String(row.echoLead);

        s->tabSheet = named(new QWidget, row.tabSheet);
        // The default caption, e.g. "访客一" for slot 1; startChat replaces it with the caption it is
        // given.
        RzPageControl1->addTab(s->tabSheet, slotCaption(s->n));

        s->chatCode = named(new QLineEdit(s->tabSheet), row.chatCode);
        s->chatCode->hide();

        // Upper part: the transcript with the composer bar docked below it.
        auto *upper = new QWidget(s->tabSheet);
        upper->setFixedSize(478, 263);
        s->transcript = named(new THtmlEdit(upper), row.transcript);
        s->composerBar = named(new QWidget(upper), row.composerBar);
        s->fontSelector = named(new QComboBox(s->composerBar), row.fontSelector);
        s->sizeSelector = named(new QComboBox(s->composerBar), row.sizeSelector);
        auto *bar = new QHBoxLayout(s->composerBar);
        bar->setContentsMargins(4, 2, 4, 2);
        bar->addWidget(new QLabel(QStringLiteral("字体："), s->composerBar));
        bar->addWidget(s->fontSelector, 1);
        bar->addWidget(new QLabel(QStringLiteral("字体大小："), s->composerBar));
        bar->addWidget(s->sizeSelector);
        // The bar starts hidden; nothing in this file shows it.
        s->composerBar->hide();
        auto *upperLayout = new QVBoxLayout(upper);
        upperLayout->setContentsMargins(0, 0, 0, 0);
        upperLayout->setSpacing(0);
        upperLayout->addWidget(s->transcript, 1);
        upperLayout->addWidget(s->composerBar);

        // Lower part: tool row, input editor, and the button row with the visitor label.
        auto *lower = new QWidget(s->tabSheet);
        auto *toolRow = new QWidget(lower);
        toolRow->setObjectName(QStringLiteral("toolRow%1").arg(s->n));
        toolRow->setFixedHeight(26);
        s->input = named(new THtmlEdit(lower), row.input);
        s->input->setFixedSize(474, 68);
        s->visitorLabel = named(new QLabel(lower), row.visitorLabel);
        s->visitorLabel->setTextFormat(Qt::PlainText);
        s->visitorLabel->setFixedSize(210, 21);
        s->close = named(new QPushButton(QStringLiteral("关闭"), lower), row.close);
        s->save = named(new QPushButton(QStringLiteral("保存"), lower), row.save);
        s->send = named(new QPushButton(QStringLiteral("发送"), lower), row.send);
        auto *buttons = new QHBoxLayout;
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->addWidget(s->visitorLabel);
        buttons->addStretch();
        buttons->addWidget(s->close);
        buttons->addWidget(s->save);
        buttons->addWidget(s->send);
        auto *lowerLayout = new QVBoxLayout(lower);
        lowerLayout->setContentsMargins(2, 2, 2, 2);
        lowerLayout->setSpacing(3);
        lowerLayout->addWidget(toolRow);
        lowerLayout->addWidget(s->input);
        lowerLayout->addLayout(buttons);
        lowerLayout->addStretch();

        auto *page = new QVBoxLayout(s->tabSheet);
        page->setContentsMargins(0, 0, 0, 0);
        page->setSpacing(0);
        page->addWidget(upper);
        page->addWidget(lower, 1);

        // Parented to the window and only configured here; polling begins in startChat.
        s->timer = named(new QTimer(this), row.timer);
        s->timer->setInterval(PollIntervalMs);

        // The lambdas capture the slot number, not the Slot, and reach the widgets again through
        // slot(n).
        const int n = s->n;
        connect(s->timer, &QTimer::timeout, this, [this, n] { poll(n); });
        connect(s->send, &QPushButton::clicked, this, [this, n] { send(n); });
        connect(s->save, &QPushButton::clicked, this, [this, n] { saveTranscript(n); });
        connect(s->close, &QPushButton::clicked, this, [this, n] { closeSlot(n); });

        // Without services the client stays null and service() throws on use.
        if (m_ctx.services)
            s->client = m_ctx.services->chat(ServiceClient::ChatSlot);
        m_slots[i] = std::move(s);
    }

    // FormCreate walks m_slots, so it runs only after all five slots exist.
    FormCreate();
}

Tfrm_chat::~Tfrm_chat() = default;

void Tfrm_chat::FormCreate() {
    const QStringList families = QFontDatabase::families();
    for (int i = 0; i < SlotCount; ++i) {
        Slot &s = *m_slots[i];
        s.transcript->SetReadOnly(true);
        s.fontSelector->addItems(families);
        // Index -1 leaves both selectors blank, so send falls back to 宋体 and size 3 until the
        // agent picks something.
        s.fontSelector->setCurrentIndex(-1);
        s.sizeSelector->addItems(SizeItems);
        s.sizeSelector->setCurrentIndex(-1);
        // Slot 1 keeps its tab until the window is first reset.
        if (s.n > 1)
            RzPageControl1->setTabVisible(i, false);
    }
}

void Tfrm_chat::setFreeSlotList(FreeSlotList *list) {
    m_freeSlots = list;
}

void Tfrm_chat::setCurrentVisitorId(std::function<QString()> currentVisitorId) {
    m_currentVisitorId = std::move(currentVisitorId);
}

void Tfrm_chat::setAgentDisplayName(const QString &name) {
    Label2->setText(name);
}

QString Tfrm_chat::agentDisplayName() const {
    return Label2->text();
}

Tfrm_chat::Slot &Tfrm_chat::slot(int n) const {
    // Slot numbers are 1-based: n = 3 maps to m_slots[2].
    Q_ASSERT(n >= 1 && n <= SlotCount);
    return *m_slots[size_t(n - 1)];
}

QWidget *Tfrm_chat::tab(int n) const {
    return slot(n).tabSheet;
}
QLineEdit *Tfrm_chat::chatCodeEdit(int n) const {
    return slot(n).chatCode;
}
THtmlEdit *Tfrm_chat::transcript(int n) const {
    return slot(n).transcript;
}
THtmlEdit *Tfrm_chat::input(int n) const {
    return slot(n).input;
}
QTimer *Tfrm_chat::pollTimer(int n) const {
    return slot(n).timer;
}
QPushButton *Tfrm_chat::sendButton(int n) const {
    return slot(n).send;
}
QPushButton *Tfrm_chat::saveButton(int n) const {
    return slot(n).save;
}
QPushButton *Tfrm_chat::closeButton(int n) const {
    return slot(n).close;
}
QLabel *Tfrm_chat::visitorLabel(int n) const {
    return slot(n).visitorLabel;
}
QTabWidget *Tfrm_chat::pageControl() const {
    return RzPageControl1;
}

QString Tfrm_chat::bannerAddress() const {
    return WebBrowser1->address().toString();
}

QString Tfrm_chat::slotName(int n) {
    return QStringLiteral("tabsheet%1").arg(n);
}

QString Tfrm_chat::slotCaption(int n) {
    static const QStringList captions = {QStringLiteral("访客一"), QStringLiteral("访客二"),
                                         QStringLiteral("访客三"), QStringLiteral("访客四"),
                                         QStringLiteral("访客五")};
    // Numbers outside 1 to 5 get an empty caption.
    return n >= 1 && n <= SlotCount ? captions[n - 1] : QString();
}

QString Tfrm_chat::companyCode() const {
    // Empty while no login session is in the context.
    return m_ctx.login ? m_ctx.login->companyCode() : QString();
}

QString Tfrm_chat::timeText() const {
    // Taken from the context's clock, e.g. "09:05:07"; the same text heads visitor lines and agent
    // echoes.
    return m_ctx.clock->now().toString(QStringLiteral("hh:mm:ss"));
}

void Tfrm_chat::focusInput(Slot &s) {
    // The editor takes the focus even on a tab that is not selected.
    if (s.input->CanFocus())
        s.input->SetFocus();
}

void Tfrm_chat::appendToTranscript(Slot &s, const QString &fragment) {
    // The signal is emitted after the editor has the fragment and carries the same text, so
    // listeners see exactly what was shown.
    s.transcript->AppendHTML(fragment);
    Q_EMIT transcriptAppended(s.n, fragment);
}

void Tfrm_chat::selectFirstVisibleTab() {
    // When no tab is visible, the current index is left as it was.
    for (int i = 0; i < RzPageControl1->count(); ++i) {
        if (RzPageControl1->isTabVisible(i)) {
            RzPageControl1->setCurrentIndex(i);
            return;
        }
    }
}

void Tfrm_chat::reportError(const QString &text) {
    m_ctx.prompter->message(this, ApplicationTitle, text, Prompter::Icon::Error);
}

// The order matters: the tab is shown before selectFirstVisibleTab runs, so the new slot can be
// chosen, though the lowest visible slot wins, not necessarily this one.
void Tfrm_chat::startChat(int n, const QString &tabCaption, const QString &chatCode,
                          const QString &openingLine, const QString &visitorLabel) {
    Slot &s = slot(n);
    RzPageControl1->setTabText(n - 1, tabCaption);
    RzPageControl1->setTabVisible(n - 1, true);
    s.chatCode->setText(chatCode);
    // Clearing first keeps a previous visitor's lines out of the new chat.
    s.transcript->Clear();
    appendToTranscript(s, openingLine);
    s.timer->start();
    selectFirstVisibleTab();
    s.send->setEnabled(true);
    s.input->Clear();
    s.visitorLabel->setText(visitorLabel);
}

void Tfrm_chat::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Centred on the first show only; later shows keep wherever the agent moved it.
    if (!m_centred) {
        m_centred = true;
        if (QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    FormShow();
}

void Tfrm_chat::FormShow() {
    // The console window keeps its title bar: it is the agent's only way to move
    // and close it, and changing the frame of the shown console would hide it.
    raise();

    // The banner page is requested again on every show.
    WebBrowser1->navigate(QUrl(m_ctx.deploy.makerSite));
}

void Tfrm_chat::poll(int n) {
    Slot &s = slot(n);
    QString reply;
    try {
        reply = s.service().GetChatLog(companyCode(), s.chatCode->text().trimmed());
    } catch (const ServiceError &) {
        // Stop first, so a slot whose service is gone reports it once.
        s.timer->stop();
        m_ctx.prompter->info(this, MsgNetwork);
        return;
    }
    // An empty reply means nothing new: no sound, no line, and the timer keeps running.
    if (reply.isEmpty())
        return;

    // The visitor text comes from the callback when one is set, else empty, so a head looks like
    // "[]10:02:03<br>".
    const QString visitor = m_currentVisitorId ? m_currentVisitorId() : QString();
    const QString head =
        QStringLiteral("[") + visitor + QStringLiteral("]") + timeText() + QStringLiteral("<br>");
    // After this the send button stays disabled and polling stops, but the tab stays visible until
    // the agent closes it.
    if (reply == LeaveReply) {
        appendToTranscript(s, head + MsgVisitorLeft + QStringLiteral("<br>"));
        s.transcript->commander()->ScrollToEnd();
        focusInput(s);
        s.send->setEnabled(false);
        s.timer->stop();
        return;
    }
    // The sound plays only for a real message, never for the leave notice.
    if (m_ctx.sound)
        m_ctx.sound->play(NewMessageSound);
    appendToTranscript(s, head + reply + QStringLiteral("<br>"));
    s.transcript->commander()->ScrollToEnd();
    focusInput(s);
}

void Tfrm_chat::send(int n) {
    Slot &s = slot(n);
    try {
        s.service().WriteLog(companyCode(), s.chatCode->text(), s.input->HTML());
    } catch (const ServiceError &e) {
        reportError(e.message());
        return;
    }

    // The chosen font, colour and size are set through the input's commander after WriteLog has
    // taken its HTML and before the echo below reads HTML() again.
    TEditCommander *commander = s.input->commander();
    const QString font = s.fontSelector->currentText();
    commander->SetFontName(font.isEmpty() ? DefaultFont : font);
    commander->SetForeColor(m_colour);
    // A blank size selector gives 3; otherwise index plus one, e.g. "五号" at index 4 gives 5.
    commander->SetFontSize(s.sizeSelector->currentText().isEmpty() ? 3 : s.sizeSelector->currentIndex() + 1);

    // e.g. "10:02:03  [name]<br>" followed by the input's HTML and a closing "<br>".
    appendToTranscript(s, timeText() + s.echoLead + agentDisplayName() + QStringLiteral("]") +
                              QStringLiteral("<br>") + s.input->HTML() + QStringLiteral("<br>"));
    s.input->Clear();
    s.transcript->commander()->ScrollToEnd();
    focusInput(s);
}

void Tfrm_chat::closeSlot(int n) {
    // Nothing happens unless the agent confirms.
    if (!m_ctx.prompter->question(this, Notice, MsgAskClose))
        return;
    if (m_freeSlots && m_freeSlots->names().size() > 4) {
        // Every slot is free already: the button closes the window instead.
        for (const auto &s : m_slots)
            s->timer->stop();
        close();
        return;
    }

    Slot &s = slot(n);
    try {
        // The service gets the tab's current caption (set by startChat), the trimmed chat code and
        // the company; on failure the slot is left unchanged.
        s.service().RemoveChatId(RzPageControl1->tabText(n - 1), s.chatCode->text().trimmed(), companyCode());
    } catch (const ServiceError &e) {
        reportError(e.message());
        return;
    }
    if (m_freeSlots)
        m_freeSlots->append(slotName(n));
    s.chatCode->clear();
    s.transcript->Clear();
    RzPageControl1->setTabVisible(n - 1, false);
    selectFirstVisibleTab();
    s.timer->stop();
}

void Tfrm_chat::saveTranscript(int n) {
    Slot &s = slot(n);
    // Names the file with 14 timestamp digits (yyyyMMddhhmmss) plus ".HTML" under save/ in the
    // program folder.
    const QString fileName = QDir(m_ctx.programDir)
                                 .filePath(QStringLiteral("save/") +
                                           m_ctx.clock->now().toString(QStringLiteral("yyyyMMddhhmmss")) +
                                           QStringLiteral(".HTML"));
    try {
        // The save folder is expected beside the program; it is not made here.
        s.transcript->SaveToFile(fileName);
    } catch (const std::exception &e) {
        reportError(QString::fromStdString(e.what()));
        return;
    }
    m_ctx.prompter->info(this, MsgSaved + fileName);
    // The file is opened only if the agent agrees and the context provides openUrl.
    if (m_ctx.prompter->question(this, Notice, MsgAskView) && m_ctx.openUrl)
        m_ctx.openUrl(QUrl::fromLocalFile(fileName));
}

void Tfrm_chat::closeEvent(QCloseEvent *event) {
    // The close is always accepted; FormCloseQuery only clears state and never vetoes.
    FormCloseQuery();
    event->accept();
}

void Tfrm_chat::FormCloseQuery() {
    // Chats still in use are dropped here without telling the service.
    if (m_freeSlots)
        m_freeSlots->reset();
    for (int i = 0; i < SlotCount; ++i) {
        Slot &s = *m_slots[i];
        s.chatCode->clear();
        s.transcript->Clear();
        // Unlike FormCreate, this hides slot 1's tab as well, so every slot starts hidden after
        // the first reset.
        RzPageControl1->setTabVisible(i, false);
        s.timer->stop();
    }
}
