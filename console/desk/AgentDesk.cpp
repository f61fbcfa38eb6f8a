/*
 * Runs the agent's working day behind the console window. The constructor builds the service
 * channels and polls from the DeskContext, wires their signals into the link state, and adds an
 * event feed when the factory gives an event channel. start() drives the start-up load through
 * m_load, and a complete answer starts the polls and the feed. From then on, chat requests reach
 * the slots and the visitor list through handleRequest, while pushed events only make the polls
 * and slots ask again. refreshLink derives the status from the keeper, the load and the request
 * poll; endChats, endDay and reportOffline close the day, and m_stopped turns later answers and
 * events into no-ops.
 */
#include "console/desk/AgentDesk.h"

#include "console/chat/Conversation.h"
#include "console/desk/EventFeed.h"
#include "console/desk/RequestAlert.h"
#include "console/service/ServiceFactory.h"
#include "console/session/Session.h"
#include "console/session/SessionKeeper.h"
#include "console/window/ChatRequestPoll.h"
#include "console/window/OfflineReport.h"
#include "console/window/SessionLoader.h"
#include "console/window/VisitorNoticePoll.h"
#include "contract/ListSplit.h"
#include "core/Clock.h"
#include "core/SoundPlayer.h"

#include <QDateTime>
#include <QPointer>

#include <memory>

namespace {

// Builds every channel the same way whether or not a factory is given: with none, make is never
// called and a default-constructed channel of that port is returned.
template <class Port, class Make> ServiceChannel<Port> channelOf(ServiceFactory *services, Make make) {
    return services ? make(*services) : ServiceChannel<Port>();
}

} // namespace

// Maps each Link to the status bar's text; the return after the switch is reached only for a value
// outside the enum, and then gives an empty string.
QString AgentDesk::linkText(Link link) {
    switch (link) {
    case Link::Loading:
        return QStringLiteral("正在载入客服资料…");
    case Link::LoadFailed:
        return QStringLiteral("客服资料载入失败，正在重试");
    case Link::Connected:
        return QStringLiteral("已    经    连    机");
    case Link::Unreachable:
        return QStringLiteral("服务无法连接，正在重试");
    case Link::Renewing:
        return QStringLiteral("登录已超时，正在重新登录");
    case Link::RenewFailing:
        return QStringLiteral("服务无法连接，稍后重新登录");
    case Link::SignedOut:
        return QStringLiteral("登录已失效，请重新登录");
    }
    return {};
}

// The company and agent are copied from the session at once, so signedInAs keeps comparing with
// who the day began with even after a later sign-in rewrites the session.
AgentDesk::AgentDesk(const DeskContext &context, ChatDispatcher &chats, QObject *parent)
    : QObject(parent)
    , m_ctx(context)
    , m_chats(chats) {
    // Every method dereferences the session without a check; the assertion holds that precondition
    // in debug builds.
    Q_ASSERT(m_ctx.session);
    m_companyCode = m_ctx.session->companyCode;
    m_agentAccount = m_ctx.session->agentAccount;
    ServiceFactory *services = m_ctx.services;
    m_companyChannel = channelOf<AppFunPort>(
        services, [](ServiceFactory &f) { return f.appFunChannel(ServiceClient::CompanyData); });
    m_directoryChannel = channelOf<AppFunPort>(
        services, [](ServiceFactory &f) { return f.appFunChannel(ServiceClient::DirectoryChanges); });
    m_leftMessageChannel = channelOf<ChatServicePort>(
        services, [](ServiceFactory &f) { return f.chatChannel(ServiceClient::LeftMessages); });
    m_noticePoll = new VisitorNoticePoll(
        channelOf<NewViewerPort>(
            services, [](ServiceFactory &f) { return f.newViewerChannel(ServiceClient::VisitorWatch); }),
        *m_ctx.session, this);
    m_requestPoll = new ChatRequestPoll(
        channelOf<ChatServicePort>(
            services, [](ServiceFactory &f) { return f.chatChannel(ServiceClient::ChatRequests); }),
        *m_ctx.session, this);
    m_offlineReport = new OfflineReport(
        channelOf<LoginPort>(services,
                             [](ServiceFactory &f) { return f.loginChannel(ServiceClient::AgentState); }),
        *m_ctx.session, this);
    m_keeper = new SessionKeeper(
        channelOf<LoginPort>(services,
                             [](ServiceFactory &f) { return f.loginChannel(ServiceClient::SignIn); }),
        *m_ctx.session, this);

    connect(m_noticePoll, &VisitorNoticePoll::noticeArrived, this, &AgentDesk::noticeArrived);
    connect(m_requestPoll, &ChatRequestPoll::requestArrived, this, &AgentDesk::handleRequest);
    // Both the failure and the recovery of the request poll recompute the link, which moves it
    // between Unreachable and Connected once loaded.
    connect(m_requestPoll, &ChatRequestPoll::failed, this, &AgentDesk::refreshLink);
    connect(m_requestPoll, &ChatRequestPoll::recovered, this, &AgentDesk::refreshLink);

    connect(m_keeper, &SessionKeeper::renewalStarted, this, &AgentDesk::refreshLink);
    // RenewFailing is set directly, and refreshLink keeps it while the keeper is still renewing,
    // so a later renewalStarted does not turn it back into Renewing.
    connect(m_keeper, &SessionKeeper::renewalFailed, this, [this] { setLink(Link::RenewFailing); });
    // After a renewal, every poll waiting out a pause asks at once instead of at its next retry.
    connect(m_keeper, &SessionKeeper::renewed, this, [this] {
        refreshLink();
        retryNow();
    });
    // The refusal turns the link to SignedOut through refreshLink before the window is told to ask
    // for a sign-in.
    connect(m_keeper, &SessionKeeper::refusedWith, this, [this](const QString &reason) {
        refreshLink();
        Q_EMIT signInNeeded(reason);
    });
    if (services) {
        CallWatch &watch = services->watch();
        connect(&watch, &CallWatch::signedOut, this, [this] {
            // A signed-out answer to any watched call starts a renewal, unless the day has been
            // stopped.
            if (!m_stopped)
                m_keeper->renew();
        });
        // The first answer after an outage ends every poll's pause: the chats
        // come back together.
        connect(&watch, &CallWatch::serviceBack, this, &AgentDesk::retryNow);
    }

    // The alert reads the desk's clock, so a test clock also decides when waiting requests are
    // forgotten.
    m_alert = new RequestAlert([this] { return now().toMSecsSinceEpoch(); }, this);
    m_load.timer()->setObjectName(QStringLiteral("loadRetryTimer"));
    // Each ask of the start-up schedule runs load(); start() and retryNow() trigger it through
    // askNow, so failures get the schedule's growing pauses.
    m_load.setAsk([this] { load(); });

    if (services) {
        ServiceChannel<EventPort> channel = services->eventChannel();
        // A factory may give an empty event channel; then m_events stays null, pushed() is false
        // and the polls keep their normal intervals.
        if (channel) {
            m_events = new EventFeed(std::move(channel), this);
            connect(m_events, &EventFeed::liveChanged, this, &AgentDesk::setPushed);
            connect(m_events, &EventFeed::eventArrived, this, &AgentDesk::handleEvent);
            connect(m_events, &EventFeed::catchUp, this, &AgentDesk::catchUp);
        }
    }
}

bool AgentDesk::pushed() const {
    return m_events && m_events->live();
}

// The request poll, for example, asks every SafetyNetMs (60000 ms) while pushed and every
// ChatRequestPoll::IntervalMs otherwise; slots 1 to SlotCount all follow the same rule with
// Conversation::PollIntervalMs.
void AgentDesk::setPushed(bool pushed) {
    // Pushed, the polls only make sure nothing was missed; otherwise they are
    // the console's way of learning what happens, as always.
    m_requestPoll->schedule().setInterval(pushed ? SafetyNetMs : ChatRequestPoll::IntervalMs);
    m_noticePoll->schedule().setInterval(pushed ? SafetyNetMs : VisitorNoticePoll::IntervalMs);
    for (int n = 1; n <= ChatDispatcher::SlotCount; ++n)
        m_chats.conversation(n).schedule().setInterval(pushed ? SafetyNetMs : Conversation::PollIntervalMs);
    Q_EMIT pushedChanged(pushed);
}

// Events never hand a chat over themselves; they only make the matching poll or conversation ask
// again at once, so every hand-over still goes through handleRequest.
void AgentDesk::handleEvent(const ServiceEvent &event) {
    if (m_stopped)
        return;
    switch (event.type) {
    case ServiceEvent::Type::Request:
        rememberIdentity(event);
        // A chat a poll already brought here no longer waits.
        if (!conversationOf(event.chatCode))
            m_alert->announced({event.chatCode.trimmed(), event.name, event.text, event.queuedMs});
        m_requestPoll->schedule().askAgain();
        break;
    case ServiceEvent::Type::Text:
        // Text for a chat held by no slot is ignored; new chats arrive only through the request
        // poll.
        if (Conversation *c = conversationOf(event.chatCode))
            c->schedule().askAgain();
        break;
    case ServiceEvent::Type::Left:
        // A visitor who left stops waiting in the alert whether or not a slot holds the chat.
        m_alert->ended(event.chatCode);
        if (Conversation *c = conversationOf(event.chatCode))
            c->schedule().askAgain();
        break;
    case ServiceEvent::Type::Typing:
        if (Conversation *c = conversationOf(event.chatCode))
            c->showTyping(event.text);
        break;
    case ServiceEvent::Type::Notice:
        m_noticePoll->schedule().askAgain();
        break;
    case ServiceEvent::Type::Message:
        Q_EMIT leftMessagesAnnounced();
        break;
    // Taken and Gone only end the alert's entry; whether the chat comes here is still up to the
    // request poll.
    case ServiceEvent::Type::Taken:
    case ServiceEvent::Type::Gone:
        m_alert->ended(event.chatCode);
        break;
    case ServiceEvent::Type::Other:
        break;
    }
}

// Compares trimmed codes and skips free slots, so a blank code never matches and a freed slot's
// old code is not found.
Conversation *AgentDesk::conversationOf(const QString &chatCode) {
    const QString code = chatCode.trimmed();
    if (code.isEmpty())
        return nullptr;
    for (int n = 1; n <= ChatDispatcher::SlotCount; ++n) {
        Conversation &c = m_chats.conversation(n);
        if (c.state() != SlotState::Free && c.chatCode().trimmed() == code)
            return &c;
    }
    return nullptr;
}

void AgentDesk::rememberIdentity(const ServiceEvent &event) {
    const QString code = event.chatCode.trimmed();
    if (code.isEmpty())
        return;
    VisitorIdentity identity;
    identity.name = event.name;
    identity.referrer = event.referrer;
    identity.browser = event.browser;
    identity.queuedMs = event.queuedMs;
    // An event with neither a known identity nor a queue time carries nothing worth keeping.
    if (!identity.known() && !identity.queuedMs)
        return;
    // A poll may have brought the chat before its announcement.
    if (Conversation *c = conversationOf(code)) {
        // Fills only an identity the slot does not have yet, stamps it with the current time and
        // updates the chat's visitor-list row, looked up by code (-1 when none).
        if (!c->identity().known()) {
            identity.handedMs = now().toMSecsSinceEpoch();
            c->setIdentity(identity);
            const int row = m_visitorRows.value(code, -1);
            m_visitors.setValue(row, VisitorListModel::Name, identity.name);
            m_visitors.setValue(row, VisitorListModel::Referrer, identity.referrer);
            m_visitors.setValue(row, VisitorListModel::Waited, identity.waitedText());
        }
        return;
    }
    // A code seen again keeps its place in the order and only its identity is replaced, so the
    // bound counts distinct codes: with IdentitiesKept at 200, the 201st code drops the oldest.
    if (!m_identities.contains(code))
        m_identityOrder << code;
    m_identities.insert(code, identity);
    while (m_identityOrder.size() > IdentitiesKept)
        m_identities.remove(m_identityOrder.takeFirst());
}

void AgentDesk::catchUp() {
    // Runs only after the start-up, because before it the polls have not started and load() starts
    // them itself.
    if (m_stopped || !m_loaded)
        return;
    m_requestPoll->schedule().askAgain();
    m_noticePoll->schedule().askAgain();
    // Only Active or Stalled slots ask again; the mailbox is told to fetch as well, since the feed
    // cannot say what it missed.
    for (int n = 1; n <= ChatDispatcher::SlotCount; ++n) {
        Conversation &c = m_chats.conversation(n);
        if (c.state() == SlotState::Active || c.state() == SlotState::Stalled)
            c.schedule().askAgain();
    }
    Q_EMIT leftMessagesAnnounced();
}

AgentDesk::~AgentDesk() = default;

// Counts the desk's polls, its three shared channels and a renewal on its way; the event feed's
// held ask is not counted.
bool AgentDesk::callsInFlight() const {
    return m_noticePoll->busy() || m_offlineReport->busy() || m_requestPoll->busy() ||
           m_directoryChannel.busy() || m_companyChannel.busy() || m_leftMessageChannel.busy() ||
           m_keeper->renewing();
}

bool AgentDesk::offlineReported() const {
    return m_offlineReport->done();
}

bool AgentDesk::offlineSent() const {
    return m_offlineReport->sent();
}

QDateTime AgentDesk::now() const {
    return m_ctx.clock ? m_ctx.clock->now() : QDateTime::currentDateTime();
}

QString AgentDesk::timeText() const {
    return now().toString(QStringLiteral("hh:mm:ss"));
}

// The company code is read from the session when the call is made; the reply is split on commas
// and cut to eleven fields, so fifteen fields give eleven and three give three, and a failed reply
// never calls fill.
void AgentDesk::fetchCompany(QObject *receiver, std::function<void(const QStringList &)> fill) {
    m_companyChannel.call(
        receiver,
        [company = m_ctx.session->companyCode](AppFunPort &port) { return port.GetCompany(company); },
        [fill = std::move(fill)](const CallReply<QString> &reply) {
            if (reply.ok())
                fill(splitList(reply.value(), QLatin1Char(',')).mid(0, 11));
        });
}

void AgentDesk::keepSignIn(const SignInValues &values) {
    m_keeper->keep(values);
    refreshLink();
}

bool AgentDesk::signedInAs(const Session &session) const {
    return session.companyCode == m_companyCode && session.agentAccount == m_agentAccount;
}

void AgentDesk::signedInAgain(const SignInValues &values) {
    // The new sign-in filled the session afresh: what the start-up gave it
    // stands.
    if (m_loaded) {
        // Restores the name and administrator flag the start-up gave, since the new sign-in
        // overwrote the session; before the start-up went through there is nothing saved to
        // restore.
        m_ctx.session->displayName = m_displayName;
        m_ctx.session->administrator = m_administrator;
    }
    keepSignIn(values);
    // Either the pausing polls ask at once, or the start-up is tried again when it has not gone
    // through.
    retryNow();
}

void AgentDesk::start() {
    // Does nothing once loaded or stopped; the load goes through m_load rather than load()
    // directly, so a failure is retried after the schedule's pauses.
    if (m_loaded || m_stopped)
        return;
    m_load.askNow();
}

void AgentDesk::load() {
    // The status is recomputed before the load starts, so it shows the load on its way.
    refreshLink();
    SessionLoader(*m_ctx.session, m_companyChannel, m_leftMessageChannel, m_ctx.mailInsert)
        .start(this, [this](const SessionLoad &load) {
            // The personal information is kept and announced even from an incomplete load or one
            // answered after stop.
            if (load.personal) {
                m_personal = *load.personal;
                Q_EMIT personalLoaded(m_personal);
            }
            if (m_stopped) {
                // An answer after stop is dropped from the schedule and starts nothing.
                m_load.dropped();
                return;
            }
            if (!load.complete) {
                // Tried again after growing pauses; the status bar says so.
                m_load.failed();
                refreshLink();
                return;
            }
            // The schedule is answered first, then the session's name and administrator flag are
            // saved for signedInAgain, then the polls and feed start; dayStarted comes last, after
            // the link is set.
            m_load.answered();
            m_loaded = true;
            m_displayName = m_ctx.session->displayName;
            m_administrator = m_ctx.session->administrator;
            m_chats.setAgentDisplayName(m_ctx.session->displayName);
            m_noticePoll->start();
            m_requestPoll->start();
            if (m_events)
                m_events->start();
            refreshLink();
            Q_EMIT dayStarted();
        });
}

void AgentDesk::handleRequest(const replies::ChatRequest &request) {
    // Every dispatched request, busy or not, gets a visitor-list row; the identity announced on
    // the event channel is taken out of the store, or a default one is used when none came.
    const Dispatch d = m_chats.dispatch(request, m_ctx.session->displayName, timeText());
    // Who the visitor is, when the event channel announced him.
    VisitorIdentity identity = m_identities.take(d.chatCode.trimmed());
    m_identityOrder.removeOne(d.chatCode.trimmed());
    identity.handedMs = now().toMSecsSinceEpoch();
    QStringList row = d.visitorRow;
    // Pads with empty cells up to the Name column so the name, referrer and waited time land in
    // their columns: a two-cell row with Name at column 4 would get two empty cells.
    while (row.size() < VisitorListModel::Name)
        row << QString();
    row << identity.name << identity.referrer << identity.waitedText();
    // The row count before appending is the index the appended row takes.
    m_visitorRows.insert(d.chatCode.trimmed(), m_visitors.rowCount());
    m_visitors.append(row);
    // A busy dispatch only sends the busy text to the visitor; no slot starts and the alert keeps
    // the request.
    if (d.kind == Dispatch::Kind::Busy) {
        m_requestPoll->sendBusyReply(d.chatCode, d.busyText);
        return;
    }
    m_chats.startChat(d.slot, Conversation::captionOf(d.slot), d.chatCode, d.openingLine, d.visitorLabel);
    m_chats.conversation(d.slot).setIdentity(identity);
    // The chat now has a slot, so it no longer waits in the alert.
    m_alert->ended(d.chatCode);
    if (m_ctx.sound)
        m_ctx.sound->play(QStringLiteral("2.wav"));
    Q_EMIT chatHandedOver(d.slot);
}

void AgentDesk::setLink(Link link) {
    // Emits only on a real change, so repeated refreshes send nothing.
    if (m_link == link)
        return;
    m_link = link;
    Q_EMIT linkChanged(link, linkText(link));
}

void AgentDesk::refreshLink() {
    // Checks in priority order, refusal, renewal, start-up, then request poll, so a failing
    // request poll during a renewal still shows Renewing; LoadFailed shows only while the failed
    // load waits out its pause.
    if (m_keeper->refused())
        setLink(Link::SignedOut);
    else if (m_keeper->renewing())
        setLink(m_link == Link::RenewFailing ? Link::RenewFailing : Link::Renewing);
    else if (!m_loaded)
        setLink(m_load.failing() && !m_load.asking() ? Link::LoadFailed : Link::Loading);
    else if (m_requestPoll->failing())
        setLink(Link::Unreachable);
    else
        setLink(Link::Connected);
}

void AgentDesk::retryNow() {
    if (m_stopped)
        return;
    // Before the start-up goes through only the load is asked again, since no poll has started.
    if (!m_loaded) {
        m_load.askNow();
        return;
    }
    m_requestPoll->retryNow();
    for (int n = 1; n <= ChatDispatcher::SlotCount; ++n)
        m_chats.conversation(n).retryNow();
    if (m_events)
        m_events->retryNow();
}

void AgentDesk::endChats(std::function<bool()> ask, std::function<void()> then,
                         std::function<void(const QString &)> failed) {
    // A call while a round is running is ignored and its callbacks never run.
    if (m_endingChats)
        return;
    m_endingChats = true;
    // No request is handed over while the chats are being ended: the request
    // poll stops first, its poll on the way handed over as usual.
    m_requestPoll->pause([this, ask = std::move(ask), then = std::move(then), failed = std::move(failed)] {
        QPointer<AgentDesk> self(this);
        // goOn also runs later from endAll's answer, so it holds a QPointer and does nothing if
        // the desk is gone by then.
        const auto goOn = [self] {
            if (!self)
                return;
            self->m_endingChats = false;
            self->m_requestPoll->resume();
        };
        // With no open chat, then runs at once and ask is never asked.
        if (!m_chats.hasOpenChats()) {
            then();
            goOn();
            return;
        }
        // A no keeps the chats, and the day goes on.
        if (m_chats.endingAll() || (ask && !ask())) {
            goOn();
            return;
        }
        m_chats.endAll([then, failed, goOn](const QString &failure) {
            // On a failure the poll resumes before failed is called; on success then runs before
            // the poll resumes.
            if (!failure.isEmpty()) {
                goOn();
                if (failed)
                    failed(failure);
                return;
            }
            then();
            goOn();
        });
    });
}

void AgentDesk::endDay(std::function<bool()> ask, std::function<void()> done,
                       std::function<void(const QString &)> failed) {
    // The offline report runs only from endChats' then, so a no from ask or a failed end leaves
    // the agent online.
    endChats(
        std::move(ask), [this, done = std::move(done)] { reportOffline(done); }, std::move(failed));
}

void AgentDesk::reportOffline(std::function<void()> done) {
    // A second call after the report was sent is ignored and its done never runs.
    if (m_offlineReport->sent())
        return;
    // Stopping first means no poll asks once the agent is reported offline.
    stop();
    m_offlineReport->send(std::move(done));
}

void AgentDesk::stop() {
    // Setting m_stopped makes handleEvent, catchUp, retryNow, start and the load's answer no-ops;
    // the keeper and the offline report are left running.
    m_stopped = true;
    m_load.stop();
    m_noticePoll->stop();
    m_requestPoll->stop();
    if (m_events)
        m_events->stop();
    m_alert->clear();
}
