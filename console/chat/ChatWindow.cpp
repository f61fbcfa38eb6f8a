#include "console/chat/ChatWindow.h"

#include "console/chat/CannedReplyList.h"
#include "console/chat/VisitorLines.h"

#include "console/chat/ChatDispatcher.h"
#include "console/chat/ChatSlotTable.h"
#include "console/chat/Conversation.h"
#include "console/chat/FileSendWindow.h"
#include "console/chat/HtmlEdit.h"
#include "console/chat/PrestoredPicker.h"
#include "console/desk/AgentDesk.h"
#include "console/session/AppContext.h"
#include "core/Clock.h"
#include "widgets/ClickableLabel.h"
#include "widgets/Prompter.h"
#include "widgets/WebStrip.h"
#include "widgets/WidgetHelpers.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace {

using namespace chatslots;
static_assert(ChatSlotCount == ChatWindow::SlotCount);

const QString Caption = QStringLiteral("管理员的对话窗口");
const QString Notice = QStringLiteral("提示");

const QString MsgNetwork = QStringLiteral("网络连接错误！");
const QString MsgAskEndChats = QStringLiteral("还有正在进行的对话，关闭窗口将结束全部对话。是否关闭？");
const QColor DisconnectedTab(0x80, 0x80, 0x80);
const QColor UnreadTab(0xc0, 0x00, 0x00);
const QString MsgAskClose = QStringLiteral("是否关闭该页面？");
const QString MsgSaved = QStringLiteral("聊天记录保存成功!路径为");
const QString MsgAskView = QStringLiteral("是否查看聊天记录？");
const QString DefaultFont = QStringLiteral("宋体");

constexpr int FontPageHeight = 35;
constexpr int FacePageHeight = 80;

// "host[:port]" of the service base, as it goes into a face's address.
QString serviceHostOf(const QString &serviceBase) {
    QUrl url(serviceBase);
    if (url.host().isEmpty())
        return serviceBase;
    url.setUserInfo(QString());
    return url.authority(QUrl::FullyEncoded);
}

const QStringList SizeItems = {QStringLiteral("一号"), QStringLiteral("二号"), QStringLiteral("三号"),
                               QStringLiteral("四号"), QStringLiteral("五号"), QStringLiteral("六号"),
                               QStringLiteral("七号")};

// The picture of the left panel, drawn rather than shipped as a file.
QPixmap sidePicture() {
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
    painter.drawText(QRect(0, 24, picture.width(), 200), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral("在\n线\n客\n服"));
    return picture;
}

QString bannerHtml() {
    return QStringLiteral("<div style=\"font-size:18px;font-weight:bold;color:#1a5fb4\">") +
           Prompter::applicationTitle() + QStringLiteral("</div>");
}

} // namespace

struct ChatWindow::Slot {
    int n = 0;
    Conversation *conversation = nullptr;
    QWidget *tab = nullptr;
    // Hidden; shows the chat code the conversation holds.
    QLineEdit *chatCodeEdit = nullptr;
    HtmlEdit *transcript = nullptr;
    HtmlEdit *input = nullptr;
    QPushButton *sendButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *closeButton = nullptr;
    QLabel *visitorLabel = nullptr;
    VisitorLines visitorLines;
    // The pre-stored messages offered while "/" and letters are typed.
    CannedReplyList *cannedReplies = nullptr;
    QWidget *composerBar = nullptr;
    QTabWidget *composerPages = nullptr;
    QWidget *fontPage = nullptr;
    QWidget *facePage = nullptr;
    QComboBox *fontSelector = nullptr;
    QComboBox *sizeSelector = nullptr;
    QMenu *prestoredMenu = nullptr;
};

ChatWindow::ChatWindow(AppContext &context, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_ctx(context)
    , m_dispatcher(
          new ChatDispatcher(context.services, {&context.session, context.clock, context.sound}, this)) {
    setObjectName(QStringLiteral("frm_chat"));
    setWindowTitle(Caption);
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
    m_banner = named(new WebStrip(bannerPanel), "WebBrowser1");
    m_banner->setGeometry(0, 0, 482, 62);
    m_banner->setHtml(bannerHtml());

    m_slotTabs = named(new QTabWidget(this), "RzPageControl1");
    connect(m_slotTabs, &QTabWidget::currentChanged, this, [this](int index) {
        updateOnScreen(isVisible());
        // A slot the agent switches to takes his keys; a switch the window
        // makes itself leaves the keyboard where it is.
        if (!m_switching && index >= 0 && index < SlotCount && m_slots[size_t(index)])
            focusInput(*m_slots[size_t(index)]);
    });
    // A click on the tab already shown gives its input the keys as well.
    connect(m_slotTabs->tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        if (index == m_slotTabs->currentIndex() && index >= 0 && index < SlotCount)
            focusInput(*m_slots[size_t(index)]);
    });
    m_slotTabs->setGeometry(120, 62, 482, 434);

    m_signatureLabel = named(new QLabel(this), "Label2");
    m_signatureLabel->setTextFormat(Qt::PlainText);
    m_signatureLabel->hide();

    for (int i = 0; i < SlotCount; ++i) {
        const SlotRow &row = SlotTable[i];
        auto s = std::make_unique<Slot>();
        s->n = i + 1;
        s->conversation = &m_dispatcher->conversation(s->n);

        s->tab = named(new QWidget, row.tabSheet);
        m_slotTabs->addTab(s->tab, slotCaption(s->n));

        s->chatCodeEdit = named(new QLineEdit(s->tab), row.chatCode);
        s->chatCodeEdit->hide();

        // Upper part: the transcript with the composer bar docked below it.
        auto *upper = new QWidget(s->tab);
        upper->setFixedSize(478, 263);
        s->transcript = named(new HtmlEdit(upper), row.transcript);
        s->composerBar = named(new QWidget(upper), row.composerBar);
        s->fontSelector = named(new QComboBox, row.fontSelector);
        s->sizeSelector = named(new QComboBox, row.sizeSelector);
        s->visitorLines = VisitorLines(upper, s->n);
        auto *upperLayout = new QVBoxLayout(upper);
        upperLayout->setContentsMargins(0, 0, 0, 0);
        upperLayout->setSpacing(0);
        upperLayout->addWidget(s->visitorLines.identity());
        upperLayout->addWidget(s->transcript, 1);
        upperLayout->addWidget(s->visitorLines.typing());
        upperLayout->addWidget(s->composerBar);

        // Lower part: tool row, input editor, and the button row with the visitor label.
        auto *lower = new QWidget(s->tab);
        auto *toolRow = new QWidget(lower);
        toolRow->setObjectName(QStringLiteral("toolRow%1").arg(s->n));
        toolRow->setFixedHeight(26);
        s->input = named(new HtmlEdit(lower), row.input);
        s->input->setFixedSize(474, 68);
        s->input->setPlaceholderText(QStringLiteral("在此输入消息，按 Ctrl+Enter 发送"));
        s->visitorLabel = named(new QLabel(lower), row.visitorLabel);
        s->visitorLabel->setTextFormat(Qt::PlainText);
        s->visitorLabel->setFixedSize(210, 21);
        s->closeButton = named(new QPushButton(QStringLiteral("关闭"), lower), row.close);
        s->saveButton = named(new QPushButton(QStringLiteral("保存"), lower), row.save);
        s->sendButton = named(new QPushButton(QStringLiteral("发送"), lower), row.send);
        auto *buttons = new QHBoxLayout;
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->addWidget(s->visitorLabel);
        buttons->addStretch();
        buttons->addWidget(s->closeButton);
        buttons->addWidget(s->saveButton);
        buttons->addWidget(s->sendButton);
        buildComposer(*s, i, toolRow);

        auto *lowerLayout = new QVBoxLayout(lower);
        lowerLayout->setContentsMargins(2, 2, 2, 2);
        lowerLayout->setSpacing(3);
        lowerLayout->addWidget(toolRow);
        lowerLayout->addWidget(s->input);
        lowerLayout->addLayout(buttons);
        lowerLayout->addStretch();

        auto *page = new QVBoxLayout(s->tab);
        page->setContentsMargins(0, 0, 0, 0);
        page->setSpacing(0);
        page->addWidget(upper);
        page->addWidget(lower, 1);

        // The conversation's poll timer goes by the slot's timer name.
        s->conversation->pollTimer()->setObjectName(QLatin1String(row.timer));

        const int n = s->n;
        CannedReplyList::Sources canned;
        canned.replies = [dm = &m_ctx.dm] { return CannedReplyList::readFrom(*dm); };
        canned.visitorName = [c = s->conversation] {
            return c->identity().name.isEmpty() ? c->visitorId() : c->identity().name;
        };
        canned.agentName = [c = s->conversation] { return c->signature(); };
        s->cannedReplies = new CannedReplyList(s->input, canned, s->tab);
        s->cannedReplies->setObjectName(QStringLiteral("cannedReplies%1").arg(n));
        connect(s->sendButton, &QPushButton::clicked, this, [this, n] { send(n); });
        // Ctrl+Enter in the input sends; Enter keeps its meaning there.
        for (const QKeySequence &keys :
             {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
            auto *shortcut = new QShortcut(keys, s->input, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, n] {
                if (slot(n).sendButton->isEnabled())
                    send(n);
            });
        }
        connect(s->saveButton, &QPushButton::clicked, this, [this, n] { saveTranscript(n); });
        connect(s->closeButton, &QPushButton::clicked, this, [this, n] { closeSlot(n); });

        bindConversation(*s);
        m_slots[i] = std::move(s);
    }
    connect(m_dispatcher, &ChatDispatcher::unreadChanged, this, &ChatWindow::unreadChanged);
    connect(m_dispatcher, &ChatDispatcher::chatStarted, this,
            [this](int n, const QString &visitorLabel) { showStarted(slot(n), visitorLabel); });

    fillSelectorsAndHideSlots();
}

ChatWindow::~ChatWindow() = default;

void ChatWindow::bindConversation(Slot &s) {
    Conversation *c = s.conversation;
    const int n = s.n;
    connect(c, &Conversation::transcriptCleared, this, [&s] { s.transcript->Clear(); });
    connect(c, &Conversation::appended, this, [this, &s](const QString &fragment) {
        s.transcript->AppendHTML(fragment);
        Q_EMIT transcriptAppended(s.n, fragment);
    });
    connect(c, &Conversation::visitorSpoke, this, [this, &s] { showVisitorActivity(s); });
    connect(c, &Conversation::typingChanged, this,
            [&s](const QString &text) { s.visitorLines.showTyping(text); });
    connect(c, &Conversation::identityChanged, this, [this, &s](const VisitorIdentity &identity) {
        s.visitorLines.showIdentity(identity);
        refreshTab(s.n);
    });
    connect(c, &Conversation::visitorLeft, this, [this, &s] {
        showVisitorActivity(s);
        s.sendButton->setEnabled(false);
    });
    // The echo shows the end of the transcript; the keyboard stays where the
    // agent is typing, in this slot or another.
    connect(c, &Conversation::echoed, this, [&s] { s.transcript->ShowEnd(); });
    // A lost connection and a message not sent are said in the slot (its
    // transcript and its tab), never in a box that would take the keyboard
    // from the agent; the message goes back into the input.
    connect(c, &Conversation::sendFailed, this,
            [this, &s](const QString &html, const QString &, bool stillOpen) {
                if (stillOpen)
                    restoreInput(s, html);
            });
    connect(c, &Conversation::connectionLost, this, [this, n] { refreshTab(n); });
    connect(c, &Conversation::connectionRestored, this, [this, n] { refreshTab(n); });
    connect(c, &Conversation::unreadChanged, this, [this, n] { refreshTab(n); });
    connect(c, &Conversation::stateChanged, this, [this, n] { refreshTab(n); });
    connect(c, &Conversation::endingChanged, this, [&s](bool ending) { s.closeButton->setEnabled(!ending); });
    connect(c, &Conversation::released, this, [this, &s] { showReleased(s); });
}

void ChatWindow::buildComposer(Slot &s, int row, QWidget *toolRow) {
    const ComposerRow &c = ComposerTable[row];
    const int n = s.n;
    auto toolButton = [](const QString &text, const char *name, QWidget *parent) {
        auto *b = named(new QToolButton(parent), name);
        b->setText(text);
        b->setAutoRaise(true);
        return b;
    };

    // The bar: a page control whose tabs are never shown, with the font page and
    // the face page.
    s.composerPages = named(new QTabWidget(s.composerBar), c.pageControl);
    s.composerPages->tabBar()->hide();
    s.composerPages->setDocumentMode(true);
    auto *barLayout = new QVBoxLayout(s.composerBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(s.composerPages);

    s.fontPage = named(new QWidget, c.fontPage);
    auto *bold = toolButton(QStringLiteral("B"), c.bold, s.fontPage);
    QFont boldFont = bold->font();
    boldFont.setBold(true);
    bold->setFont(boldFont);
    auto *italic = toolButton(QStringLiteral("I"), c.italic, s.fontPage);
    QFont italicFont = italic->font();
    italicFont.setItalic(true);
    italic->setFont(italicFont);
    auto *underline = toolButton(QStringLiteral("U"), c.underline, s.fontPage);
    QFont underlineFont = underline->font();
    underlineFont.setUnderline(true);
    underline->setFont(underlineFont);
    auto *colour = named(new QPushButton(QStringLiteral("颜色"), s.fontPage), c.colourButton);
    auto *hideFont = toolButton(QStringLiteral("×"), c.hideFontPage, s.fontPage);
    s.fontSelector->setParent(s.fontPage);
    s.sizeSelector->setParent(s.fontPage);
    s.fontSelector->setMinimumContentsLength(8);
    s.fontSelector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto *fontRow = new QHBoxLayout(s.fontPage);
    fontRow->setContentsMargins(2, 2, 2, 2);
    fontRow->setSpacing(3);
    fontRow->addWidget(bold);
    fontRow->addWidget(italic);
    fontRow->addWidget(underline);
    fontRow->addWidget(new QLabel(QStringLiteral("字体："), s.fontPage));
    fontRow->addWidget(s.fontSelector, 1);
    fontRow->addWidget(new QLabel(QStringLiteral("字体大小："), s.fontPage));
    fontRow->addWidget(s.sizeSelector);
    fontRow->addWidget(colour);
    fontRow->addWidget(hideFont);
    s.composerPages->addTab(s.fontPage, QString());

    s.facePage = named(new QWidget, c.facePage);
    auto *faceGrid = new QGridLayout;
    faceGrid->setContentsMargins(0, 0, 0, 0);
    faceGrid->setSpacing(2);
    for (int i = 0; i < 21; ++i) {
        const int code = FaceCodes[i];
        // A click on a face picture (press and release on it) inserts its face.
        auto *image = named(new ClickableLabel(s.facePage), c.faces[i]);
        connect(image, &ClickableLabel::clicked, this, [this, n, code] { insertFace(n, code); });
        image->setFixedSize(24, 24);
        image->setCursor(Qt::PointingHandCursor);
        image->setScaledContents(true);
        image->setPixmap(QPixmap(QStringLiteral(":/faces/%1.gif").arg(code)));
        faceGrid->addWidget(image, i / 7, i % 7);
    }
    auto *hideFace = toolButton(QStringLiteral("×"), c.hideFacePage, s.facePage);
    auto *faceRow = new QHBoxLayout(s.facePage);
    faceRow->setContentsMargins(4, 2, 2, 2);
    faceRow->addLayout(faceGrid);
    faceRow->addStretch();
    faceRow->addWidget(hideFace, 0, Qt::AlignTop);
    s.composerPages->addTab(s.facePage, QString());
    s.composerBar->hide();

    // The tool row: font bar, faces, "预存信息" with its menu, "发送文件".
    auto *fontBar = toolButton(QStringLiteral("字体"), c.fontBarButton, toolRow);
    auto *faces = toolButton(QStringLiteral("表情"), c.faceButton, toolRow);
    auto *prestored = named(new QPushButton(QStringLiteral("预存信息"), toolRow), c.prestoredButton);
    auto *sendFile = named(new QPushButton(QStringLiteral("发送文件"), toolRow), c.sendFile);
    s.prestoredMenu = named(new QMenu(this), c.prestoredMenu);
    QAction *messages = s.prestoredMenu->addAction(QStringLiteral("预存消息"));
    messages->setObjectName(QLatin1String(c.messagesItem));
    QAction *pages = s.prestoredMenu->addAction(QStringLiteral("预存网页"));
    pages->setObjectName(QLatin1String(c.pagesItem));
    auto *tools = new QHBoxLayout(toolRow);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(4);
    tools->addWidget(fontBar);
    tools->addWidget(faces);
    tools->addWidget(prestored);
    tools->addWidget(sendFile);
    tools->addStretch();

    connect(fontBar, &QToolButton::clicked, this, [this, n] { showFontPage(n); });
    connect(faces, &QToolButton::clicked, this, [this, n] { showFacePage(n); });
    connect(hideFont, &QToolButton::clicked, this, [this, n] { hideComposerBar(n); });
    connect(hideFace, &QToolButton::clicked, this, [this, n] { hideComposerBar(n); });
    EditCommander *commander = s.input->commander();
    connect(bold, &QToolButton::clicked, this, [commander] { commander->Bold(); });
    connect(italic, &QToolButton::clicked, this, [commander] { commander->Italic(); });
    connect(underline, &QToolButton::clicked, this, [commander] { commander->Underline(); });
    connect(colour, &QPushButton::clicked, this, [this, n] { chooseColour(n); });
    connect(prestored, &QPushButton::clicked, this, [this, n] { showPrestoredMenu(n); });
    connect(messages, &QAction::triggered, this, [this, n] { openMessagePicker(n); });
    connect(pages, &QAction::triggered, this, [this, n] { openPagePicker(n); });
    connect(sendFile, &QPushButton::clicked, this, [this, n] { openFileSendWindow(n); });
}

void ChatWindow::fillSelectorsAndHideSlots() {
    const QStringList families = QFontDatabase::families();
    for (int i = 0; i < SlotCount; ++i) {
        Slot &s = *m_slots[i];
        s.transcript->SetReadOnly(true);
        s.fontSelector->addItems(families);
        s.fontSelector->setCurrentIndex(-1);
        s.sizeSelector->addItems(SizeItems);
        s.sizeSelector->setCurrentIndex(-1);
        // Connected once filled, so that filling them changes nothing.
        const int n = s.n;
        connect(s.fontSelector, &QComboBox::currentIndexChanged, this, [this, n] { applySelectedFont(n); });
        connect(s.sizeSelector, &QComboBox::currentIndexChanged, this, [this, n] { applySelectedSize(n); });
        // Slot 1 keeps its tab until the window is first reset.
        if (s.n > 1)
            m_slotTabs->setTabVisible(i, false);
    }
}

void ChatWindow::setAgentDisplayName(const QString &name) {
    m_dispatcher->setAgentDisplayName(name);
    m_signatureLabel->setText(name);
}

QString ChatWindow::agentDisplayName() const {
    return m_dispatcher->agentDisplayName();
}

ChatWindow::Slot &ChatWindow::slot(int n) const {
    Q_ASSERT(n >= 1 && n <= SlotCount);
    return *m_slots[size_t(n - 1)];
}

Conversation &ChatWindow::conversation(int n) const {
    return m_dispatcher->conversation(n);
}

QWidget *ChatWindow::tab(int n) const {
    return slot(n).tab;
}
QLineEdit *ChatWindow::chatCodeEdit(int n) const {
    return slot(n).chatCodeEdit;
}
HtmlEdit *ChatWindow::transcript(int n) const {
    return slot(n).transcript;
}
HtmlEdit *ChatWindow::input(int n) const {
    return slot(n).input;
}
QTimer *ChatWindow::pollTimer(int n) const {
    return slot(n).conversation->pollTimer();
}
QPushButton *ChatWindow::sendButton(int n) const {
    return slot(n).sendButton;
}
QPushButton *ChatWindow::saveButton(int n) const {
    return slot(n).saveButton;
}
QPushButton *ChatWindow::closeButton(int n) const {
    return slot(n).closeButton;
}
QLabel *ChatWindow::visitorLabel(int n) const {
    return slot(n).visitorLabel;
}
QTabWidget *ChatWindow::pageControl() const {
    return m_slotTabs;
}
QWidget *ChatWindow::composerBar(int n) const {
    return slot(n).composerBar;
}
QMenu *ChatWindow::prestoredMenu(int n) const {
    return slot(n).prestoredMenu;
}

QString ChatWindow::bannerAddress() const {
    return m_banner->address().toString();
}

QString ChatWindow::slotName(int n) {
    return ChatDispatcher::slotName(n);
}

QString ChatWindow::slotCaption(int n) {
    return Conversation::captionOf(n);
}

QString ChatWindow::companyCode() const {
    return m_ctx.session.companyCode;
}

void ChatWindow::focusInput(Slot &s) {
    // Only the slot on screen takes the focus: the agent may be typing in it.
    if (m_slotTabs->currentIndex() == s.n - 1 && s.input->CanFocus())
        s.input->SetFocus();
}

void ChatWindow::scrollTranscript(Slot &s) {
    // Only scrolls: the keyboard stays where the agent is typing.
    s.transcript->ShowEnd();
}

bool ChatWindow::hasUnread(int n) const {
    return n >= 1 && n <= SlotCount && slot(n).conversation->unread() > 0;
}

int ChatWindow::unreadTexts() const {
    return m_dispatcher->unreadTexts();
}

void ChatWindow::updateOnScreen(bool windowShown) {
    const int current = m_slotTabs->currentIndex();
    for (int n = 1; n <= SlotCount; ++n)
        m_dispatcher->conversation(n).setOnScreen(windowShown && current == n - 1);
}

void ChatWindow::refreshTab(int n) {
    QTabBar *bar = m_slotTabs->tabBar();
    const Conversation &c = m_dispatcher->conversation(n);
    // The caption the chat was started under, with the number of texts not
    // yet seen.
    const QString caption = c.caption().isEmpty() ? slotCaption(n) : c.caption();
    bar->setTabText(n - 1, c.unread() > 0 ? QStringLiteral("%1 (%2)").arg(caption).arg(c.unread()) : caption);
    if (c.state() == SlotState::Stalled) {
        bar->setTabTextColor(n - 1, DisconnectedTab);
        bar->setTabToolTip(n - 1, MsgNetwork);
    } else {
        bar->setTabTextColor(n - 1, c.unread() > 0 ? UnreadTab : QColor());
        // Who the visitor is, when the service said so.
        bar->setTabToolTip(n - 1, VisitorLines::toolTip(c.identity().lines()));
    }
}

void ChatWindow::showVisitorActivity(Slot &s) {
    if (!s.conversation->onScreen() || !isActiveWindow())
        QApplication::alert(this);
    scrollTranscript(s);
}

void ChatWindow::appendToTranscript(int n, const QString &fragment) {
    slot(n).conversation->note(fragment);
}

void ChatWindow::appendToInput(int n, const QString &html) {
    slot(n).input->AppendInline(html);
}

void ChatWindow::focusInput(int n) {
    focusInput(slot(n));
}

QString ChatWindow::chatCode(int n) const {
    return slot(n).conversation->chatCode();
}

void ChatWindow::showTab(int index) {
    const bool switching = std::exchange(m_switching, true);
    m_slotTabs->setCurrentIndex(index);
    m_switching = switching;
}

int ChatWindow::neighbourOf(int n) const {
    // The nearest slot holding a chat, the right-hand one first.
    for (int step = 1; step < SlotCount; ++step) {
        for (const int candidate : {n + step, n - step}) {
            if (candidate >= 1 && candidate <= SlotCount && m_slotTabs->isTabVisible(candidate - 1) &&
                m_dispatcher->state(candidate) != SlotState::Free)
                return candidate;
        }
    }
    return 0;
}

void ChatWindow::reportError(const QString &text) {
    m_ctx.prompter->error(this, text);
}

void ChatWindow::startChat(int n, const QString &tabCaption, const QString &chatCode,
                           const QString &openingLine, const QString &visitorLabel) {
    m_dispatcher->startChat(n, tabCaption, chatCode, openingLine, visitorLabel);
}

void ChatWindow::showStarted(Slot &s, const QString &visitorLabel) {
    const int n = s.n;
    // A chat the agent has before him stays there: the new one is marked and
    // asks for attention, but takes neither the tab nor the focus. With no chat
    // on screen the new one is shown, still without the focus.
    const bool chatOnScreen = chatOnScreenBesides(n);
    m_slotTabs->setTabText(n - 1, s.conversation->caption());
    m_slotTabs->setTabVisible(n - 1, true);
    s.chatCodeEdit->setText(s.conversation->chatCode());
    if (!chatOnScreen)
        showTab(n - 1);
    s.sendButton->setEnabled(true);
    s.input->Clear();
    s.visitorLabel->setText(visitorLabel);
    refreshTab(n);
    if (chatOnScreen)
        QApplication::alert(this);
}

bool ChatWindow::chatOnScreenBesides(int n) const {
    const int current = m_slotTabs->currentIndex();
    return isVisible() && current >= 0 && current != n - 1 && m_slotTabs->isTabVisible(current) &&
           m_dispatcher->state(current + 1) != SlotState::Free;
}

QPoint ChatWindow::keptOnScreen(const QRect &frame, const QRect &available) {
    const int x = std::clamp(frame.x(), available.left(),
                             std::max(available.left(), available.right() - frame.width() + 1));
    const int y = std::clamp(frame.y(), available.top(),
                             std::max(available.top(), available.bottom() - frame.height() + 1));
    return {x, y};
}

void ChatWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Centred the first time; afterwards where the agent left it, kept wholly
    // on the screen (which may have changed meanwhile).
    if (QScreen *screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        QRect frame = frameGeometry();
        if (m_placedAt)
            frame.moveTopLeft(*m_placedAt);
        else
            frame.moveCenter(available.center());
        move(keptOnScreen(frame, available));
    }
    raiseAndLoadBanner();
    // The slot on screen is read once the window shows again.
    updateOnScreen(true);
}

void ChatWindow::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_placedAt = pos();
    // A window minimised stays shown, as it always has.
    updateOnScreen(isVisible());
}

void ChatWindow::raiseAndLoadBanner() {
    // The console window keeps its title bar: it is the agent's only way to move
    // and close it, and changing the frame of the shown console would hide it.
    raise();

    m_banner->navigate(QUrl(m_ctx.deploy.makerSite));
}

void ChatWindow::poll(int n) {
    slot(n).conversation->poll();
}

void ChatWindow::send(int n) {
    Slot &s = slot(n);
    // The message leaves the input at once, so the agent can write the next
    // one; it is echoed when the service has it and put back when it failed.
    const QString html = s.input->HTML();
    EditCommander *commander = s.input->commander();
    const QString font = s.fontSelector->currentText();
    commander->SetFontName(font.isEmpty() ? DefaultFont : font);
    commander->SetForeColor(m_colour);
    commander->SetFontSize(s.sizeSelector->currentText().isEmpty() ? 3 : s.sizeSelector->currentIndex() + 1);
    // Bold, italic and underline are the message's own; the next one starts
    // without them.
    commander->ClearStyles();
    s.input->Clear();
    focusInput(s);
    s.conversation->send(html);
}

void ChatWindow::restoreInput(Slot &s, const QString &html) {
    // What the agent typed since stays after the message put back.
    QTextCursor cursor(s.input->document());
    if (s.input->document()->isEmpty()) {
        s.input->setHtml(html);
        return;
    }
    cursor.movePosition(QTextCursor::Start);
    cursor.insertHtml(html);
    cursor.insertBlock();
}

void ChatWindow::closeSlot(int n) {
    if (!m_ctx.prompter->question(this, Notice, MsgAskClose))
        return;
    if (m_dispatcher->allFree()) {
        // Every slot is free already: the button closes the window instead.
        m_dispatcher->stopPolling();
        close();
        return;
    }

    // The agent is shown the neighbouring chat at once, before the service
    // answers; the answer changes only this slot. A close that fails is said
    // in the slot, which stays open.
    if (m_slotTabs->currentIndex() == n - 1) {
        if (const int next = neighbourOf(n)) {
            showTab(next - 1);
            focusInput(slot(next));
        }
    }
    Conversation *c = slot(n).conversation;
    c->end([c](const QString &error) {
        if (!error.isEmpty())
            c->note(QStringLiteral("<span style=font-size:12px;color:#c00000>对话未能结束（") +
                    error.toHtmlEscaped() + QStringLiteral("），请稍后再关闭</span><br>"));
    });
}

void ChatWindow::showReleased(Slot &s) {
    s.chatCodeEdit->clear();
    // Hiding the tab on screen makes the tab bar show another; that is the
    // window's doing, not the agent's, and leaves the keyboard alone.
    const bool switching = std::exchange(m_switching, true);
    m_slotTabs->setTabVisible(s.n - 1, false);
    m_switching = switching;
    refreshTab(s.n);
}

void ChatWindow::saveTranscript(int n) {
    Slot &s = slot(n);
    const QString fileName = QDir(m_ctx.programDir)
                                 .filePath(QStringLiteral("save/") +
                                           m_ctx.clock->now().toString(QStringLiteral("yyyyMMddhhmmss")) +
                                           QStringLiteral(".HTML"));
    try {
        // The installation brings the save folder; one removed since is made
        // again (when that fails, the save reports why).
        QDir(m_ctx.programDir).mkpath(QStringLiteral("save"));
        // Written from the conversation's lines; the editor only lends the font
        // its body is shown in.
        s.conversation->transcript().saveToFile(fileName, s.transcript->document()->defaultFont());
    } catch (const std::exception &e) {
        reportError(QString::fromStdString(e.what()));
        return;
    }
    m_ctx.prompter->info(this, MsgSaved + fileName);
    if (m_ctx.prompter->question(this, Notice, MsgAskView) && m_ctx.openUrl)
        m_ctx.openUrl(QUrl::fromLocalFile(fileName));
}

bool ChatWindow::hasOpenChats() const {
    return m_dispatcher->hasOpenChats();
}

bool ChatWindow::callsInFlight() const {
    return m_dispatcher->callsInFlight();
}

void ChatWindow::setDesk(AgentDesk *desk) {
    m_desk = desk;
}

void ChatWindow::closeEvent(QCloseEvent *event) {
    // Open chats are ended at the service first, so no visitor is left waiting
    // for an agent who is gone; the agent is asked once, and the window closes
    // when the service has ended them.
    if (hasOpenChats()) {
        event->ignore();
        // Closed again once the chats are ended, after this close has returned.
        endChatsThen([this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); });
        return;
    }
    m_dispatcher->releaseAll();
    event->accept();
}

void ChatWindow::endChatsThen(std::function<void()> then) {
    const auto ask = [this] { return m_ctx.prompter->question(this, Notice, MsgAskEndChats); };
    const auto failed = [this](const QString &failure) { reportError(failure); };
    // The desk's round pauses the request poll meanwhile, so that no chat is
    // handed over while the others are being ended.
    if (m_desk) {
        m_desk->endChats(ask, std::move(then), failed);
        return;
    }
    if (!hasOpenChats()) {
        then();
        return;
    }
    if (m_dispatcher->endingAll() || !ask())
        return;
    m_dispatcher->endAll([failed, then = std::move(then)](const QString &failure) {
        if (!failure.isEmpty()) {
            failed(failure);
            return;
        }
        then();
    });
}

// --- Composer tools ---------------------------------------------------------

void ChatWindow::showFontPage(int n) {
    Slot &s = slot(n);
    s.composerBar->setFixedHeight(FontPageHeight);
    s.composerBar->show();
    s.composerPages->tabBar()->hide();
    s.composerPages->setCurrentWidget(s.fontPage);
}

void ChatWindow::showFacePage(int n) {
    Slot &s = slot(n);
    s.composerBar->setFixedHeight(FacePageHeight);
    s.composerBar->show();
    s.composerPages->tabBar()->hide();
    s.composerPages->setCurrentWidget(s.facePage);
}

void ChatWindow::hideComposerBar(int n) {
    slot(n).composerBar->hide();
}

void ChatWindow::applySelectedFont(int n) {
    Slot &s = slot(n);
    const QString font = s.fontSelector->currentText();
    s.input->commander()->SetFontName(font.isEmpty() ? DefaultFont : font);
}

void ChatWindow::applySelectedSize(int n) {
    Slot &s = slot(n);
    // An emptied selector means size 5 here; the send path re-applies 3.
    s.input->commander()->SetFontSize(
        s.sizeSelector->currentText().isEmpty() ? 5 : s.sizeSelector->currentIndex() + 1);
}

void ChatWindow::chooseColour(int n) {
    const std::optional<QColor> chosen = m_ctx.prompter->colour(this, m_colour, QStringLiteral("Set color"));
    if (!chosen || !chosen->isValid())
        return;
    m_colour = *chosen;
    slot(n).input->commander()->SetForeColor(m_colour);
}

void ChatWindow::insertFace(int n, int code) {
    Slot &s = slot(n);
    s.input->AppendInline(QStringLiteral("<IMG src=\"http://") + serviceHostOf(m_ctx.deploy.serviceBase) +
                          QStringLiteral("/img/gb2312/face/") + QString::number(code) +
                          QStringLiteral(".gif\">"));
    s.input->commander()->ScrollToEnd();
}

void ChatWindow::showPrestoredMenu(int n) {
    slot(n).prestoredMenu->popup(QCursor::pos() + QPoint(-30, 12));
}

void ChatWindow::openMessagePicker(int n) {
    PrestoredPicker picker(m_ctx, *this, PrestoredKind::Messages, n, this);
    picker.exec();
}

void ChatWindow::openPagePicker(int n) {
    PrestoredPicker picker(m_ctx, *this, PrestoredKind::Pages, n, this);
    picker.exec();
}

void ChatWindow::openFileSendWindow(int n) {
    FileSendWindow window(m_ctx, *this, n, this);
    window.exec();
}
