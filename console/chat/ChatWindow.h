#pragma once

#include "console/chat/ChatDispatcher.h"
#include "console/chat/Conversation.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class AgentDesk;
struct AppContext;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;
class HtmlEdit;
class WebStrip;

// The chat window: up to five conversations with visitors, one per chat slot.
// Each slot is the same behaviour with its own controls (see the slot table in
// ChatWindow.cpp), built once and parameterised by slot number 1..5, and bound
// to that slot's conversation, which does the talking to the service.
class ChatWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int SlotCount = 5;

    explicit ChatWindow(AppContext &context, QWidget *parent = nullptr);
    ~ChatWindow() override;

    // The slots' conversations, their states and visitors, and the free-slot
    // list.
    ChatDispatcher &dispatcher() { return *m_dispatcher; }
    const ChatDispatcher &dispatcher() const { return *m_dispatcher; }
    // Slot n's conversation (1..5).
    Conversation &conversation(int n) const;

    // The agent display name, with which every slot signs its messages.
    void setAgentDisplayName(const QString &name);
    QString agentDisplayName() const;

    // A new chat in slot n (1..5), as the console hands it over: tab caption and
    // visible, chat code, transcript cleared with the opening line, poll timer on,
    // send enabled and input cleared, visitor label. The new slot is selected
    // only when no other chat is on screen; otherwise its tab is marked.
    void startChat(int n, const QString &tabCaption, const QString &chatCode, const QString &openingLine,
                   const QString &visitorLabel);

    // Per-slot controls, by slot number 1..5 (for the console and for tests).
    QWidget *tab(int n) const;
    QLineEdit *chatCodeEdit(int n) const;
    HtmlEdit *transcript(int n) const;
    HtmlEdit *input(int n) const;
    QTimer *pollTimer(int n) const;
    QPushButton *sendButton(int n) const;
    QPushButton *saveButton(int n) const;
    QPushButton *closeButton(int n) const;
    QLabel *visitorLabel(int n) const;
    QTabWidget *pageControl() const;
    QWidget *composerBar(int n) const;
    QMenu *prestoredMenu(int n) const;

    // The agent's desk, whose rounds end the open chats (the request poll
    // paused meanwhile); none: the window ends them itself.
    void setDesk(AgentDesk *desk);

    // The company code of the session (empty before login).
    QString companyCode() const;
    // Appends a fragment to slot n's transcript, exactly as written.
    void appendToTranscript(int n, const QString &fragment);
    // Appends markup at the end of slot n's input; nothing is sent.
    void appendToInput(int n, const QString &html);
    // Gives slot n's input the keyboard focus, where it can take it.
    void focusInput(int n);
    // The chat code slot n holds, as it holds it.
    QString chatCode(int n) const;
    // Whether any slot holds a chat.
    bool hasOpenChats() const;
    // Asks once about the open chats and, when the agent agrees, ends each at
    // the service; `then` runs once every chat is ended, at once when none is
    // open. A no, or a chat the service could not end (reported), keeps the
    // chats and `then` is not run.
    void endChatsThen(std::function<void()> then);
    // Whether any slot's call to the service is still on its way.
    bool callsInFlight() const;
    // Whether slot n received text since it was last on screen.
    bool hasUnread(int n) const;
    // The visitor texts that arrived while their slot was not on screen.
    int unreadTexts() const;

    // The colour every slot re-applies to its input after sending; black until
    // the agent picks another one.
    QColor sharedColour() const { return m_colour; }
    void setSharedColour(const QColor &colour) { m_colour = colour; }

    // The folder the agent last took a file to send from, kept while the
    // console runs; empty until he has taken one.
    QString lastFileFolder() const { return m_lastFileFolder; }
    void setLastFileFolder(const QString &folder) { m_lastFileFolder = folder; }

    // The page the banner was last sent to (the maker's web site).
    QString bannerAddress() const;

    // Where a window of `frame`'s size goes so that it lies wholly within
    // `available`, as near `frame` as it can.
    static QPoint keptOnScreen(const QRect &frame, const QRect &available);

    static QString slotName(int n);    // "tabsheet1" …
    static QString slotCaption(int n); // "访客一" …

public Q_SLOTS:
    void raiseAndLoadBanner();
    // Poll, send, save and close of slot n.
    void poll(int n);
    void send(int n);
    void saveTranscript(int n);
    void closeSlot(int n);

    // The composer tools of slot n.
    void showFontPage(int n); // font-bar button: the bar 35 high on its font page
    void showFacePage(int n); // face button: the bar 80 high on its face page
    void hideComposerBar(int n);
    void applySelectedFont(int n);
    void applySelectedSize(int n);
    void chooseColour(int n);
    // A face picture: its image tag at the end of the input.
    void insertFace(int n, int code);
    // "预存信息": the slot's menu, a little left of and below the mouse.
    void showPrestoredMenu(int n);
    // "预存消息" / "预存网页": a new picker for slot n, shown modally.
    void openMessagePicker(int n);
    void openPagePicker(int n);
    // "发送文件": a new file window for slot n, shown modally.
    void openFileSendWindow(int n);

Q_SIGNALS:
    // A fragment has been appended to slot n's transcript, exactly as written.
    void transcriptAppended(int n, const QString &fragment);
    // The number of unread texts changed.
    void unreadChanged(int total);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Slot;
    void fillSelectorsAndHideSlots();
    void buildComposer(Slot &s, int row, QWidget *toolRow);
    // Shows what slot n's conversation signals.
    void bindConversation(Slot &s);
    Slot &slot(int n) const;
    void focusInput(Slot &s);
    void scrollTranscript(Slot &s);
    // Tells each conversation whether the agent sees it.
    void updateOnScreen(bool windowShown);
    // The tab of slot n as its state says: grey while its service does not
    // answer, red while it holds texts not yet seen.
    void refreshTab(int n);
    // The visitor wrote or left: the agent is drawn to the slot.
    void showVisitorActivity(Slot &s);
    // Puts a message that could not be sent back at the start of the input.
    void restoreInput(Slot &s, const QString &html);
    // The slot as a free one: no chat code, an empty transcript, its tab
    // hidden and unmarked.
    void showReleased(Slot &s);
    // A new chat in the slot, as its conversation started it.
    void showStarted(Slot &s, const QString &visitorLabel);
    // Shows a tab as the window's own doing: the keyboard stays where it is.
    void showTab(int index);
    // The nearest other slot holding a chat; 0 when none.
    int neighbourOf(int n) const;
    // Whether the agent has a chat other than slot n's before him.
    bool chatOnScreenBesides(int n) const;
    void reportError(const QString &text);

    AppContext &m_ctx;
    ChatDispatcher *m_dispatcher;
    std::array<std::unique_ptr<Slot>, SlotCount> m_slots;
    QTabWidget *m_slotTabs = nullptr;
    // Hidden; shows the display name the slots sign with.
    QLabel *m_signatureLabel = nullptr;
    WebStrip *m_banner = nullptr;
    QColor m_colour = Qt::black;
    AgentDesk *m_desk = nullptr;
    // The window itself is changing the current tab.
    bool m_switching = false;
    // Where the agent left the window; centred on its first showing.
    std::optional<QPoint> m_placedAt;
    QString m_lastFileFolder;
};
