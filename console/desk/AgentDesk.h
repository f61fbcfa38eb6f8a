#pragma once

#include "console/chat/ChatDispatcher.h"
#include "console/chat/VisitorIdentity.h"
#include "console/desk/VisitorListModel.h"
#include "console/service/PollSchedule.h"
#include "console/service/ServiceChannel.h"
#include "console/session/PersonalInfo.h"
#include "console/session/SignInValues.h"
#include "contract/Ports.h"
#include "contract/Replies.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class ChatRequestPoll;
class Clock;
class Conversation;
class DataQuery;
class EventFeed;
class RequestAlert;
struct ServiceEvent;
class OfflineReport;
class ServiceFactory;
class SessionKeeper;
class SoundPlayer;
class VisitorNoticePoll;
struct Session;

// What the agent's desk works with, from the console around it.
struct DeskContext {
    // The service clients; none in some tests (every call then fails).
    ServiceFactory *services = nullptr;
    // Who is signed in: filled by the login, renewed here.
    Session *session = nullptr;
    // Times in the lines written to visitors; the system clock when none.
    const Clock *clock = nullptr;
    // "2.wav" for each chat handed to a slot; silence when none.
    SoundPlayer *sound = nullptr;
    // The data module's statement for new mailbox rows (the start-up stores the
    // left messages with it).
    DataQuery *mailInsert = nullptr;
};

// The agent's day, without a window: loading what the console needs once the
// agent signed in (with retries), the polls for chat requests and visitor
// notices, the hand-over of requests to the chat slots and the visitor list,
// the sign-in session kept alive, every round of ending the open chats and the
// offline report at the end of the day. The console window and the chat window
// show what it says and forward what the agent does; a test can run a whole day
// through it.
class AgentDesk : public QObject {
    Q_OBJECT
public:
    // Pauses of the start-up's retries.
    static constexpr int LoadRetryMs = 5000;
    static constexpr int LoadRetryCeilingMs = 60000;
    // While the service's event channel is live the polls are a safety net,
    // asking this seldom.
    static constexpr int SafetyNetMs = 60000;
    // How many announced visitors are remembered until their chats come.
    static constexpr int IdentitiesKept = 200;

    // The state of the connection, as the status bar says it.
    enum class Link {
        Loading,      // the start-up steps are on their way
        LoadFailed,   // they failed; tried again after a pause
        Connected,    // the polls are answered
        Unreachable,  // the request poll gets no answer; it keeps trying
        Renewing,     // the session ended; signing in again
        RenewFailing, // signing in again got no answer; tried again after a pause
        SignedOut,    // signing in again was refused: the agent must sign in
    };
    static QString linkText(Link link);

    AgentDesk(const DeskContext &context, ChatDispatcher &chats, QObject *parent = nullptr);
    ~AgentDesk() override;

    ChatDispatcher &chats() { return m_chats; }
    VisitorListModel &visitors() { return m_visitors; }
    ChatRequestPoll &requestPoll() { return *m_requestPoll; }
    VisitorNoticePoll &noticePoll() { return *m_noticePoll; }
    SessionKeeper &keeper() { return *m_keeper; }
    // The service's event channel, when the console follows one.
    EventFeed *events() { return m_events; }
    // The requests that wait in the queue, announced on the event channel.
    RequestAlert &requestAlert() { return *m_alert; }
    // Whether the events arrive as they happen (the polls are a safety net).
    bool pushed() const;
    // The clients the console's pages share with the start-up: each keeps its
    // calls in order.
    ServiceChannel<AppFunPort> &companyChannel() { return m_companyChannel; }
    ServiceChannel<AppFunPort> &directoryChannel() { return m_directoryChannel; }
    ServiceChannel<ChatServicePort> &leftMessageChannel() { return m_leftMessageChannel; }

    // Fetches the company's registration data (GetCompany) on the company
    // client; `fill` gets its fields in order, as many as the reply has (up to
    // eleven), unless `receiver` is gone. A failure changes nothing.
    void fetchCompany(QObject *receiver, std::function<void(const QStringList &fields)> fill);

    Link link() const { return m_link; }
    QString statusText() const { return linkText(m_link); }
    // The start-up went through: the polls run.
    bool loaded() const { return m_loaded; }
    const PersonalInfo &personal() const { return m_personal; }
    // Whether any of the desk's calls is still on its way (the slots' own
    // calls not counted).
    bool callsInFlight() const;

    // The values of the agent's sign-in, to sign in again with when the
    // session ends. Signing in again after a refusal carries the day on.
    void keepSignIn(const SignInValues &values);
    // Whether `session` names the company and agent the day began with.
    bool signedInAs(const Session &session) const;
    // The agent signed in again after the session could not be renewed: the
    // chats in the slots carry on, every poll asks at once.
    void signedInAgain(const SignInValues &values);

    // Loads the agent's information and the left messages (again after a
    // failure, with growing pauses), then starts the polls.
    void start();
    // Every poll waiting out a pause asks at once (the start-up too, when it
    // waits to be tried again).
    void retryNow();

    // Ends every open chat at the service, the request poll paused first so
    // that no request is handed over meanwhile. `ask` is asked once when any
    // chat is open (no keeps them and the day goes on); `then` runs once every
    // chat is ended (at once when none was open); `failed` gets the service's
    // reason when a chat could not be ended (the others are ended, the poll goes
    // on). Only one round at a time.
    void endChats(std::function<bool()> ask, std::function<void()> then,
                  std::function<void(const QString &)> failed = {});
    bool endingChats() const { return m_endingChats; }
    // The end of the day: the open chats ended (as above), then the agent
    // reported offline; `done` once that is answered or has failed.
    void endDay(std::function<bool()> ask, std::function<void()> done,
                std::function<void(const QString &)> failed = {});
    // Reports the agent offline once (every poll stopped first); `done` once
    // that is answered or has failed.
    void reportOffline(std::function<void()> done);
    // Stops asking the service for good (the application ends).
    void stop();
    bool offlineReported() const;
    bool offlineSent() const;

Q_SIGNALS:
    void linkChanged(Link link, const QString &text);
    // The agent's information arrived (the start-up may still fail later).
    void personalLoaded(const PersonalInfo &personal);
    // The start-up went through: the polls run.
    void dayStarted();
    void noticeArrived(const QString &text);
    // The service announced left messages (or may have missed announcing them):
    // the mailbox fetches them.
    void leftMessagesAnnounced();
    // The events arrive as they happen, or no longer do.
    void pushedChanged(bool pushed);
    // Slot n took a new chat (its conversation has started).
    void chatHandedOver(int n);
    // The session could not be renewed: the agent must sign in again; `reason`
    // says why.
    void signInNeeded(const QString &reason);

private:
    void load();
    void handleRequest(const replies::ChatRequest &request);
    void handleEvent(const ServiceEvent &event);
    void rememberIdentity(const ServiceEvent &event);
    // The conversation holding the chat of that code, if any.
    Conversation *conversationOf(const QString &chatCode);
    // Asks once for everything the events may not have said.
    void catchUp();
    void setPushed(bool pushed);
    void setLink(Link link);
    void refreshLink();
    // The console's clock (the system's when none is given).
    QDateTime now() const;
    QString timeText() const;

    DeskContext m_ctx;
    ChatDispatcher &m_chats;
    VisitorListModel m_visitors;
    ServiceChannel<AppFunPort> m_companyChannel;
    ServiceChannel<AppFunPort> m_directoryChannel;
    ServiceChannel<ChatServicePort> m_leftMessageChannel;
    VisitorNoticePoll *m_noticePoll;
    ChatRequestPoll *m_requestPoll;
    OfflineReport *m_offlineReport;
    SessionKeeper *m_keeper;
    EventFeed *m_events = nullptr;
    RequestAlert *m_alert;
    // Who the visitors of requests announced on the event channel are, by chat
    // code, until their chats are handed over (the oldest forgotten past a bound).
    QHash<QString, VisitorIdentity> m_identities;
    QStringList m_identityOrder;
    // The visitor list's row of each chat handed over, by chat code.
    QHash<QString, int> m_visitorRows;
    // The start-up load: once, then after growing pauses until it is complete.
    PollSchedule m_load{0, RetryPause(LoadRetryMs, LoadRetryCeilingMs), this};
    PersonalInfo m_personal;
    // Who the day is of, and what the start-up gave the session.
    QString m_companyCode;
    QString m_agentAccount;
    QString m_displayName;
    bool m_administrator = false;
    Link m_link = Link::Loading;
    bool m_loaded = false;
    bool m_endingChats = false;
    bool m_stopped = false;
};
