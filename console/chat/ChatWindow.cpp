#include "console/chat/ChatWindow.h"

#include "console/chat/ChatDispatcher.h"
#include "console/chat/FileSendWindow.h"
#include "console/chat/HtmlEdit.h"
#include "console/chat/PrestoredPicker.h"
#include "console/service/ServiceFactory.h"
#include "console/session/AppContext.h"
#include "contract/Ports.h"
#include "contract/ServiceError.h"
#include "core/Clock.h"
#include "core/SoundPlayer.h"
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

#include <exception>
#include <optional>

namespace {

const QString Caption = QStringLiteral("管理员的对话窗口");
const QString Notice = QStringLiteral("提示");

const QString MsgNetwork = QStringLiteral("网络连接错误！");
const QString MsgAskEndChats = QStringLiteral("还有正在进行的对话，关闭窗口将结束全部对话。是否关闭？");
const QString LineDisconnected =
    QStringLiteral("<span style=font-size:12px;color:#808080>网络连接中断，正在重新连接…</span><br>");
const QString LineReconnected =
    QStringLiteral("<span style=font-size:12px;color:#808080>网络连接已恢复</span><br>");
const QColor DisconnectedTab(0x80, 0x80, 0x80);
const QColor UnreadTab(0xc0, 0x00, 0x00);
const QString MsgVisitorLeft = QStringLiteral("访客已经离开交谈.");
const QString MsgAskClose = QStringLiteral("是否关闭该页面？");
const QString MsgSaved = QStringLiteral("聊天记录保存成功!路径为");
const QString MsgAskView = QStringLiteral("是否查看聊天记录？");
const QString LeaveReply = QStringLiteral("leave");
const QString DefaultFont = QStringLiteral("宋体");
const QString NewMessageSound = QStringLiteral("1.wav");

constexpr int PollIntervalMs = ChatDispatcher::PollIntervalMs;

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
    const char *echoLead; // between the time and the display name in the echo
};

constexpr SlotRow SlotTable[ChatWindow::SlotCount] = {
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

// The composer tools of one slot, by object name.
struct ComposerRow {
    const char *fontBarButton;
    const char *faceButton;
    const char *pageControl;
    const char *fontPage;
    const char *facePage;
    const char *bold;
    const char *italic;
    const char *underline;
    const char *hideFontPage;
    const char *hideFacePage;
    const char *colourButton;
    const char *prestoredButton; // "预存信息"
    const char *prestoredMenu;
    const char *messagesItem; // "预存消息"
    const char *pagesItem;    // "预存网页"
    const char *sendFile;     // "发送文件"
    const char *faces[21];    // in screen order, row by row
};

constexpr ComposerRow ComposerTable[ChatWindow::SlotCount] = {
    {"bsSkinSpeedButton17",
     "bsSkinSpeedButton20",
     "bsSkinPageControl1",
     "bsSkinTabSheet1",
     "bsSkinTabSheet2",
     "bsSkinSpeedButton23",
     "bsSkinSpeedButton26",
     "bsSkinSpeedButton29",
     "bsSkinSpeedButton31",
     "bsSkinSpeedButton32",
     "bsSkinButton3",
     "bsSkinButton16",
     "bsSkinPopupMenu1",
     "N1",
     "N2",
     "bsSkinButton21",
     {"Image46", "Image26", "Image25", "Image24", "Image23", "Image22", "Image21",
      "Image47", "Image19", "Image18", "Image10", "Image16", "Image15", "Image14",
      "Image48", "Image12", "Image11", "Image17", "Image9",  "Image8",  "Image7"}},
    {"bsSkinSpeedButton1",
     "bsSkinSpeedButton2",
     "bsSkinPageControl2",
     "bsSkinTabSheet3",
     "bsSkinTabSheet4",
     "bsSkinSpeedButton25",
     "bsSkinSpeedButton33",
     "bsSkinSpeedButton34",
     "bsSkinSpeedButton35",
     "bsSkinSpeedButton36",
     "bsSkinButton4",
     "bsSkinButton17",
     "bsSkinPopupMenu2",
     "MenuItem1",
     "MenuItem2",
     "bsSkinButton22",
     {"Image38", "Image35", "Image32", "Image29", "Image20", "Image5",  "Image2",
      "Image39", "Image36", "Image33", "Image31", "Image27", "Image6",  "Image3",
      "Image40", "Image37", "Image34", "Image30", "Image28", "Image13", "Image4"}},
    {"bsSkinSpeedButton3",
     "bsSkinSpeedButton4",
     "bsSkinPageControl3",
     "bsSkinTabSheet5",
     "bsSkinTabSheet6",
     "bsSkinSpeedButton37",
     "bsSkinSpeedButton38",
     "bsSkinSpeedButton39",
     "bsSkinSpeedButton40",
     "bsSkinSpeedButton41",
     "bsSkinButton7",
     "bsSkinButton18",
     "bsSkinPopupMenu3",
     "MenuItem3",
     "MenuItem4",
     "bsSkinButton23",
     {"Image62", "Image59", "Image56", "Image53", "Image50", "Image44", "Image41",
      "Image63", "Image60", "Image57", "Image55", "Image51", "Image45", "Image42",
      "Image64", "Image61", "Image58", "Image54", "Image52", "Image49", "Image43"}},
    {"bsSkinSpeedButton5",
     "bsSkinSpeedButton6",
     "bsSkinPageControl4",
     "bsSkinTabSheet7",
     "bsSkinTabSheet8",
     "bsSkinSpeedButton42",
     "bsSkinSpeedButton43",
     "bsSkinSpeedButton44",
     "bsSkinSpeedButton45",
     "bsSkinSpeedButton46",
     "bsSkinButton10",
     "bsSkinButton19",
     "bsSkinPopupMenu4",
     "MenuItem5",
     "MenuItem6",
     "bsSkinButton24",
     {"Image83", "Image80", "Image77", "Image74", "Image71", "Image68", "Image65",
      "Image84", "Image81", "Image78", "Image76", "Image72", "Image69", "Image66",
      "Image85", "Image82", "Image79", "Image75", "Image73", "Image70", "Image67"}},
    {"bsSkinSpeedButton13",
     "bsSkinSpeedButton19",
     "bsSkinPageControl5",
     "bsSkinTabSheet9",
     "bsSkinTabSheet10",
     "bsSkinSpeedButton47",
     "bsSkinSpeedButton48",
     "bsSkinSpeedButton49",
     "bsSkinSpeedButton50",
     "bsSkinSpeedButton51",
     "bsSkinButton13",
     "bsSkinButton20",
     "bsSkinPopupMenu5",
     "MenuItem7",
     "MenuItem8",
     "bsSkinButton25",
     {"Image104", "Image101", "Image98",  "Image95", "Image92", "Image89", "Image86",
      "Image105", "Image102", "Image99",  "Image97", "Image93", "Image90", "Image87",
      "Image106", "Image103", "Image100", "Image96", "Image94", "Image91", "Image88"}},
};

// The codes of the face pictures, in the same screen order.
constexpr int FaceCodes[21] = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                               112, 201, 202, 203, 204, 205, 206, 207, 208, 209};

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
    QString echoLead;
    QWidget *tabSheet = nullptr;
    QLineEdit *chatCode = nullptr;
    HtmlEdit *transcript = nullptr;
    HtmlEdit *input = nullptr;
    QTimer *timer = nullptr;
    QPushButton *send = nullptr;
    QPushButton *save = nullptr;
    QPushButton *close = nullptr;
    QLabel *visitorLabel = nullptr;
    QWidget *composerBar = nullptr;
    QTabWidget *composerPages = nullptr;
    QWidget *fontPage = nullptr;
    QWidget *facePage = nullptr;
    QComboBox *fontSelector = nullptr;
    QComboBox *sizeSelector = nullptr;
    QMenu *prestoredMenu = nullptr;
    // The slot's own client of the chat port: its polls, sends and end of chat
    // go out one at a time, in order.
    ServiceChannel<ChatServicePort> client;
    // Counts the chats the slot held: a reply for an earlier chat is dropped.
    int chat = 0;
    bool polling = false;
    // The chat is being ended at the service; who waits for that.
    bool ending = false;
    QList<std::function<void(const QString &)>> endWaiters;
};

ChatWindow::ChatWindow(AppContext &context, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_ctx(context)
    , m_dispatcher(new ChatDispatcher(this)) {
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
    WebBrowser1 = named(new WebStrip(bannerPanel), "WebBrowser1");
    WebBrowser1->setGeometry(0, 0, 482, 62);
    WebBrowser1->setHtml(bannerHtml());

    RzPageControl1 = named(new QTabWidget(this), "RzPageControl1");
    connect(RzPageControl1, &QTabWidget::currentChanged, this, &ChatWindow::onTabShown);
    RzPageControl1->setGeometry(120, 62, 482, 434);

    Label2 = named(new QLabel(this), "Label2");
    Label2->setTextFormat(Qt::PlainText);
    Label2->hide();

    for (int i = 0; i < SlotCount; ++i) {
        const SlotRow &row = SlotTable[i];
        auto s = std::make_unique<Slot>();
        s->n = i + 1;
        s->echoLead = QLatin1String(row.echoLead);

        s->tabSheet = named(new QWidget, row.tabSheet);
        RzPageControl1->addTab(s->tabSheet, slotCaption(s->n));

        s->chatCode = named(new QLineEdit(s->tabSheet), row.chatCode);
        s->chatCode->hide();

        // Upper part: the transcript with the composer bar docked below it.
        auto *upper = new QWidget(s->tabSheet);
        upper->setFixedSize(478, 263);
        s->transcript = named(new HtmlEdit(upper), row.transcript);
        s->composerBar = named(new QWidget(upper), row.composerBar);
        s->fontSelector = named(new QComboBox, row.fontSelector);
        s->sizeSelector = named(new QComboBox, row.sizeSelector);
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
        s->input = named(new HtmlEdit(lower), row.input);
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
        buildComposer(*s, i, toolRow);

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

        s->timer = named(new QTimer(this), row.timer);
        s->timer->setInterval(PollIntervalMs);

        const int n = s->n;
        connect(s->timer, &QTimer::timeout, this, [this, n] { poll(n); });
        connect(s->send, &QPushButton::clicked, this, [this, n] { send(n); });
        // Ctrl+Enter in the input sends; Enter keeps its meaning there.
        for (const QKeySequence &keys :
             {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
            auto *shortcut = new QShortcut(keys, s->input, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, n] {
                if (slot(n).send->isEnabled())
                    send(n);
            });
        }
        connect(s->save, &QPushButton::clicked, this, [this, n] { saveTranscript(n); });
        connect(s->close, &QPushButton::clicked, this, [this, n] { closeSlot(n); });

        if (m_ctx.services)
            s->client = m_ctx.services->chatChannel(ServiceClient::ChatSlot);
        m_slots[i] = std::move(s);
    }

    fillSelectorsAndHideSlots();
}

ChatWindow::~ChatWindow() = default;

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
            RzPageControl1->setTabVisible(i, false);
    }
}

void ChatWindow::setAgentDisplayName(const QString &name) {
    Label2->setText(name);
}

QString ChatWindow::agentDisplayName() const {
    return Label2->text();
}

ChatWindow::Slot &ChatWindow::slot(int n) const {
    Q_ASSERT(n >= 1 && n <= SlotCount);
    return *m_slots[size_t(n - 1)];
}

QWidget *ChatWindow::tab(int n) const {
    return slot(n).tabSheet;
}
QLineEdit *ChatWindow::chatCodeEdit(int n) const {
    return slot(n).chatCode;
}
HtmlEdit *ChatWindow::transcript(int n) const {
    return slot(n).transcript;
}
HtmlEdit *ChatWindow::input(int n) const {
    return slot(n).input;
}
QTimer *ChatWindow::pollTimer(int n) const {
    return slot(n).timer;
}
QPushButton *ChatWindow::sendButton(int n) const {
    return slot(n).send;
}
QPushButton *ChatWindow::saveButton(int n) const {
    return slot(n).save;
}
QPushButton *ChatWindow::closeButton(int n) const {
    return slot(n).close;
}
QLabel *ChatWindow::visitorLabel(int n) const {
    return slot(n).visitorLabel;
}
QTabWidget *ChatWindow::pageControl() const {
    return RzPageControl1;
}
QWidget *ChatWindow::composerBar(int n) const {
    return slot(n).composerBar;
}
QMenu *ChatWindow::prestoredMenu(int n) const {
    return slot(n).prestoredMenu;
}

QString ChatWindow::bannerAddress() const {
    return WebBrowser1->address().toString();
}

QString ChatWindow::slotName(int n) {
    return ChatDispatcher::slotName(n);
}

QString ChatWindow::slotCaption(int n) {
    static const QStringList captions = {QStringLiteral("访客一"), QStringLiteral("访客二"),
                                         QStringLiteral("访客三"), QStringLiteral("访客四"),
                                         QStringLiteral("访客五")};
    return n >= 1 && n <= SlotCount ? captions[n - 1] : QString();
}

QString ChatWindow::companyCode() const {
    return m_ctx.session.companyCode;
}

QString ChatWindow::timeText() const {
    return m_ctx.clock->now().toString(QStringLiteral("hh:mm:ss"));
}

void ChatWindow::focusInput(Slot &s) {
    // Only the slot on screen takes the focus: the agent may be typing in it.
    if (RzPageControl1->currentIndex() == s.n - 1 && s.input->CanFocus())
        s.input->SetFocus();
}

void ChatWindow::scrollTranscript(Slot &s) {
    // Scrolling the transcript of the slot on screen also gives it the focus;
    // a slot that is not on screen only scrolls.
    if (RzPageControl1->currentIndex() == s.n - 1) {
        s.transcript->commander()->ScrollToEnd();
        return;
    }
    QScrollBar *bar = s.transcript->verticalScrollBar();
    bar->setValue(bar->maximum());
}

bool ChatWindow::hasUnread(int n) const {
    return n >= 1 && n <= SlotCount && m_unread[size_t(n - 1)] > 0;
}

int ChatWindow::unreadTexts() const {
    int total = 0;
    for (int count : m_unread)
        total += count;
    return total;
}

void ChatWindow::markRead(int n) {
    if (m_unread[size_t(n - 1)] == 0)
        return;
    m_unread[size_t(n - 1)] = 0;
    refreshTab(n);
    Q_EMIT unreadChanged(unreadTexts());
}

void ChatWindow::refreshTab(int n) {
    QTabBar *bar = RzPageControl1->tabBar();
    if (m_dispatcher->state(n) == SlotState::Stalled) {
        bar->setTabTextColor(n - 1, DisconnectedTab);
        bar->setTabToolTip(n - 1, MsgNetwork);
    } else {
        bar->setTabTextColor(n - 1, m_unread[size_t(n - 1)] > 0 ? UnreadTab : QColor());
        bar->setTabToolTip(n - 1, QString());
    }
}

void ChatWindow::onTabShown(int index) {
    if (index < 0 || index >= SlotCount)
        return;
    markRead(index + 1);
}

void ChatWindow::appendToTranscript(Slot &s, const QString &fragment) {
    s.transcript->AppendHTML(fragment);
    Q_EMIT transcriptAppended(s.n, fragment);
}

void ChatWindow::appendToTranscript(int n, const QString &fragment) {
    appendToTranscript(slot(n), fragment);
}

void ChatWindow::appendToInput(int n, const QString &html) {
    slot(n).input->AppendHTML(html);
}

void ChatWindow::focusInput(int n) {
    focusInput(slot(n));
}

QString ChatWindow::chatCode(int n) const {
    return slot(n).chatCode->text();
}

void ChatWindow::selectFirstVisibleTab() {
    for (int i = 0; i < RzPageControl1->count(); ++i) {
        if (RzPageControl1->isTabVisible(i)) {
            RzPageControl1->setCurrentIndex(i);
            return;
        }
    }
}

void ChatWindow::reportError(const QString &text) {
    m_ctx.prompter->error(this, text);
}

void ChatWindow::startChat(int n, const QString &tabCaption, const QString &chatCode,
                           const QString &openingLine, const QString &visitorLabel) {
    Slot &s = slot(n);
    RzPageControl1->setTabText(n - 1, tabCaption);
    RzPageControl1->setTabVisible(n - 1, true);
    ++s.chat;
    s.ending = false;
    s.close->setEnabled(true);
    s.chatCode->setText(chatCode);
    s.transcript->Clear();
    appendToTranscript(s, openingLine);
    s.timer->start();
    selectFirstVisibleTab();
    s.send->setEnabled(true);
    s.input->Clear();
    s.visitorLabel->setText(visitorLabel);
}

void ChatWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_centred) {
        m_centred = true;
        if (QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    raiseAndLoadBanner();
    // The slot on screen is read once the window shows again.
    const int current = RzPageControl1->currentIndex();
    if (current >= 0 && current < SlotCount)
        markRead(current + 1);
}

void ChatWindow::raiseAndLoadBanner() {
    // The console window keeps its title bar: it is the agent's only way to move
    // and close it, and changing the frame of the shown console would hide it.
    raise();

    WebBrowser1->navigate(QUrl(m_ctx.deploy.makerSite));
}

void ChatWindow::poll(int n) {
    Slot &s = slot(n);
    // One poll at a time: the timer's next tick after the reply polls again.
    if (s.polling)
        return;
    s.polling = true;
    const int chat = s.chat;
    s.client.call(
        this,
        [company = companyCode(), code = s.chatCode->text().trimmed()](ChatServicePort &port) {
            return port.GetChatLog(company, code);
        },
        [this, n, chat](const CallReply<QString> &reply) {
            Slot &s = slot(n);
            s.polling = false;
            if (s.chat != chat || m_dispatcher->state(n) == SlotState::Free)
                return;
            if (reply.ok())
                handlePollReply(n, reply.value());
            else
                handlePollFailure(n);
        });
}

void ChatWindow::handlePollFailure(int n) {
    // The slot keeps trying after growing pauses: the visitor's texts wait at
    // the service and arrive once it answers again. The agent is told once, on
    // the slot's tab and transcript and by one message.
    Slot &s = slot(n);
    const ChatDispatcher::Retry retry = m_dispatcher->pollFailed(n);
    s.timer->start(retry.pauseMs);
    if (retry.first) {
        appendToTranscript(s, LineDisconnected);
        refreshTab(n);
        m_ctx.prompter->info(this, MsgNetwork);
    }
}

void ChatWindow::handlePollReply(int n, const QString &reply) {
    Slot &s = slot(n);
    if (m_dispatcher->pollAnswered(n)) {
        s.timer->start(PollIntervalMs);
        appendToTranscript(s, LineReconnected);
        refreshTab(n);
    }
    if (reply.isEmpty())
        return;

    // Text of this slot's own visitor; a slot not on screen, or the window
    // put away, counts it unread.
    const bool onScreen = RzPageControl1->currentIndex() == n - 1 && isVisible();
    if (!onScreen) {
        ++m_unread[size_t(n - 1)];
        refreshTab(n);
        Q_EMIT unreadChanged(unreadTexts());
    }
    if (!onScreen || !isActiveWindow())
        QApplication::alert(this);
    const QString visitor = m_dispatcher->visitorId(n);
    const QString head =
        QStringLiteral("[") + visitor + QStringLiteral("]") + timeText() + QStringLiteral("<br>");
    if (reply == LeaveReply) {
        appendToTranscript(s, head + MsgVisitorLeft + QStringLiteral("<br>"));
        scrollTranscript(s);
        focusInput(s);
        s.send->setEnabled(false);
        s.timer->stop();
        m_dispatcher->visitorLeft(n);
        return;
    }
    if (m_ctx.sound)
        m_ctx.sound->play(NewMessageSound);
    appendToTranscript(s, head + reply + QStringLiteral("<br>"));
    scrollTranscript(s);
    focusInput(s);
}

void ChatWindow::send(int n) {
    Slot &s = slot(n);
    // The message leaves the input at once, so the agent can write the next
    // one; it is echoed when the service has it and put back when it failed.
    const QString html = s.input->HTML();
    const int chat = s.chat;
    EditCommander *commander = s.input->commander();
    const QString font = s.fontSelector->currentText();
    commander->SetFontName(font.isEmpty() ? DefaultFont : font);
    commander->SetForeColor(m_colour);
    commander->SetFontSize(s.sizeSelector->currentText().isEmpty() ? 3 : s.sizeSelector->currentIndex() + 1);
    s.input->Clear();
    focusInput(s);
    s.client.call(
        this,
        [company = companyCode(), code = s.chatCode->text(), html](ChatServicePort &port) {
            return port.WriteLog(company, code, html);
        },
        [this, n, chat, html](const CallReply<bool> &reply) {
            Slot &s = slot(n);
            if (!reply.ok()) {
                if (s.chat == chat)
                    restoreInput(s, html);
                reportError(reply.message());
                return;
            }
            if (s.chat != chat)
                return;
            appendToTranscript(s, timeText() + s.echoLead + agentDisplayName() + QStringLiteral("]") +
                                      QStringLiteral("<br>") + html + QStringLiteral("<br>"));
            s.transcript->commander()->ScrollToEnd();
        });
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
        for (const auto &s : m_slots)
            s->timer->stop();
        close();
        return;
    }

    endChat(n, [this](const QString &error) {
        if (!error.isEmpty()) {
            reportError(error);
            return;
        }
        selectFirstVisibleTab();
    });
}

void ChatWindow::endChat(int n, std::function<void(const QString &)> done) {
    Slot &s = slot(n);
    s.endWaiters.append(std::move(done));
    if (s.ending)
        return;
    s.ending = true;
    s.close->setEnabled(false);
    const int chat = s.chat;
    s.client.call(
        this,
        [agent = RzPageControl1->tabText(n - 1), code = s.chatCode->text().trimmed(),
         company = companyCode()](ChatServicePort &port) { return port.RemoveChatId(agent, code, company); },
        [this, n, chat](const CallReply<bool> &reply) {
            Slot &s = slot(n);
            const auto waiters = std::exchange(s.endWaiters, {});
            QString error;
            if (s.chat == chat) {
                s.ending = false;
                s.close->setEnabled(true);
                if (reply.ok()) {
                    m_dispatcher->release(n);
                    clearSlot(s);
                } else {
                    error = reply.message();
                }
            }
            for (const auto &waiter : waiters)
                waiter(error);
        });
}

void ChatWindow::clearSlot(Slot &s) {
    ++s.chat;
    s.ending = false;
    s.close->setEnabled(true);
    s.chatCode->clear();
    s.transcript->Clear();
    RzPageControl1->setTabVisible(s.n - 1, false);
    s.timer->stop();
    s.timer->setInterval(PollIntervalMs);
    const bool hadUnread = m_unread[size_t(s.n - 1)] > 0;
    m_unread[size_t(s.n - 1)] = 0;
    if (hadUnread)
        Q_EMIT unreadChanged(unreadTexts());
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
        s.transcript->SaveToFile(fileName);
    } catch (const std::exception &e) {
        reportError(QString::fromStdString(e.what()));
        return;
    }
    m_ctx.prompter->info(this, MsgSaved + fileName);
    if (m_ctx.prompter->question(this, Notice, MsgAskView) && m_ctx.openUrl)
        m_ctx.openUrl(QUrl::fromLocalFile(fileName));
}

bool ChatWindow::hasOpenChats() const {
    for (int n = 1; n <= SlotCount; ++n) {
        if (m_dispatcher->state(n) != SlotState::Free)
            return true;
    }
    return false;
}

bool ChatWindow::callsInFlight() const {
    for (const auto &s : m_slots) {
        if (s->client.busy())
            return true;
    }
    return false;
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
    dropAllChats();
    event->accept();
}

void ChatWindow::endChatsThen(std::function<void()> then) {
    if (!hasOpenChats()) {
        then();
        return;
    }
    if (m_endingChats || !m_ctx.prompter->question(this, Notice, MsgAskEndChats))
        return;
    m_endingChats = true;
    struct Round {
        int pending = 0;
        QString failure;
        std::function<void()> then;
    };
    auto round = std::make_shared<Round>();
    round->then = std::move(then);
    QList<int> open;
    for (int n = 1; n <= SlotCount; ++n) {
        if (m_dispatcher->state(n) != SlotState::Free)
            open.append(n);
    }
    round->pending = int(open.size());
    for (int n : open) {
        endChat(n, [this, round](const QString &error) {
            // A chat that could not be ended stays open; the others are ended.
            if (!error.isEmpty() && round->failure.isEmpty())
                round->failure = error;
            if (--round->pending > 0)
                return;
            m_endingChats = false;
            if (!round->failure.isEmpty()) {
                selectFirstVisibleTab();
                reportError(round->failure);
                return;
            }
            round->then();
        });
    }
}

void ChatWindow::dropAllChats() {
    m_dispatcher->releaseAll();
    for (const auto &s : m_slots)
        clearSlot(*s);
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
    s.input->AppendHTML(QStringLiteral("<IMG src=\"http://") + serviceHostOf(m_ctx.deploy.serviceBase) +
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
