/*
 * Runs one chat slot's conversation with a visitor: it holds the chat code, visitor and state, and
 * polls the service for the visitor's texts. Each poll comes from the PollSchedule calling ask.
 * Replies become transcript fragments and signals, and the same client also sends the agent's
 * messages and ends the chat. m_chat is a counter taken at each call; start and release bump it,
 * so a reply that arrives for an earlier chat is dropped. The usual order is take (chat code,
 * Active), then start (fresh transcript, polling), then end or release (Free).
 */
#include "console/chat/Conversation.h"

#include "console/session/Session.h"
#include "contract/ServiceError.h"
#include "core/Clock.h"
#include "core/SoundPlayer.h"

#include <QDateTime>
#include <QStringList>

#include <utility>

namespace {

const QString LeaveReply = QStringLiteral("leave");
const QString NewMessageSound = QStringLiteral("1.wav");
// A text for a chat the agent is not looking at sounds apart.
const QString ElsewhereSound = QStringLiteral("3.wav");

// The transcript's line for a message the service did not take: a lost
// connection, or the service's own reason.
QString notSentLine(const ServiceError &error) {
    // The three connection kinds share one fixed line; any other kind carries the service's own
    // message, HTML-escaped so it cannot add markup to the transcript.
    switch (error.kind()) {
    case ServiceError::Kind::Transport:
    case ServiceError::Kind::TimedOut:
    case ServiceError::Kind::HttpStatus:
        return QStringLiteral(
            "<span style=font-size:12px;color:#808080>网络连接中断，消息未能发出，已放回输入框"
            "</span><br>");
    default:
        return QStringLiteral("<span style=font-size:12px;color:#808080>消息未能发出（") +
               error.message().toHtmlEscaped() + QStringLiteral("），已放回输入框</span><br>");
    }
}

} // namespace

const QString Conversation::DisconnectedLine =
    QStringLiteral("<span style=font-size:12px;color:#808080>网络连接中断，正在重新连接…</span><br>");
const QString Conversation::ReconnectedLine =
    QStringLiteral("<span style=font-size:12px;color:#808080>网络连接已恢复</span><br>");
const QString Conversation::VisitorLeftText = QStringLiteral("访客已经离开交谈.");

Conversation::Conversation(int n, ServiceChannel<ChatServicePort> channel, const ConversationContext &context,
                           QObject *parent)
    : QObject(parent)
    , m_n(n)
    , m_channel(std::move(channel))
    , m_context(context) {
    m_typingTimeout.setParent(this);
    m_typingTimeout.setObjectName(QStringLiteral("typingTimeout"));
    m_typingTimeout.setSingleShot(true);
    m_typingTimeout.setInterval(TypingShownMs);
    // Each non-empty report restarts this single-shot timer in setTyping, so the preview clears
    // TypingShownMs (5000 ms) after the last report.
    connect(&m_typingTimeout, &QTimer::timeout, this, [this] { setTyping(QString()); });
    m_schedule.setAsk([this] { ask(); });
    m_schedule.follow(m_channel.watch());
}

Conversation::~Conversation() = default;

QString Conversation::captionOf(int n) {
    static const QStringList captions = {QStringLiteral("访客一"), QStringLiteral("访客二"),
                                         QStringLiteral("访客三"), QStringLiteral("访客四"),
                                         QStringLiteral("访客五")};
    // Slots 1 to 5 map to the five captions; any other n, such as 0 or 6, gives an empty caption.
    return n >= 1 && n <= int(captions.size()) ? captions[n - 1] : QString();
}

QString Conversation::companyCode() const {
    return m_context.session ? m_context.session->companyCode : QString();
}

QString Conversation::timeText() const {
    // Without a clock in the context the local system time is used; the text is 24-hour, e.g.
    // "14:05:09".
    const QDateTime now = m_context.clock ? m_context.clock->now() : QDateTime::currentDateTime();
    return now.toString(QStringLiteral("hh:mm:ss"));
}

void Conversation::write(TranscriptEntry::Kind kind, const QString &who, const QString &time,
                         const QString &fragment) {
    // The entry is kept before the signal goes out, so a listener reading transcript() in its slot
    // already finds the new line.
    m_transcript.add({kind, who, time, fragment});
    Q_EMIT appended(fragment);
}

void Conversation::clearTranscript() {
    m_transcript.clear();
    Q_EMIT transcriptCleared();
}

void Conversation::setState(SlotState state) {
    // These setters emit only on a real change; setting the same value twice stays silent.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void Conversation::setUnread(int count) {
    if (m_unread == count)
        return;
    m_unread = count;
    Q_EMIT unreadChanged(count);
}

void Conversation::setOnScreen(bool onScreen) {
    // Going off screen keeps the count as it is; coming on screen reads everything that waited.
    m_onScreen = onScreen;
    if (onScreen)
        setUnread(0);
}

void Conversation::setIdentity(const VisitorIdentity &identity) {
    m_identity = identity;
    Q_EMIT identityChanged(m_identity);
}

void Conversation::showTyping(const QString &text) {
    // Reports are ignored while the slot is Free or VisitorGone.
    if (m_state != SlotState::Active && m_state != SlotState::Stalled)
        return;
    // Only the last TypingMax (200) characters are kept: a 250-character report shows characters
    // 51 to 250.
    setTyping(text.right(TypingMax));
}

void Conversation::setTyping(const QString &text) {
    // The timer restarts even when the text is unchanged, so a repeated report keeps the preview
    // up.
    if (text.isEmpty())
        m_typingTimeout.stop();
    else
        m_typingTimeout.start();
    if (m_typing == text)
        return;
    m_typing = text;
    Q_EMIT typingChanged(text);
}

void Conversation::take(const QString &chatCode, const QString &visitorId) {
    m_chatCode = chatCode;
    m_visitorId = visitorId;
    // Failures counted under an earlier chat must not lengthen the new chat's first pauses.
    m_schedule.forgetFailures();
    setState(SlotState::Active);
}

void Conversation::start(const QString &caption, const QString &chatCode, const QString &openingLine) {
    // Bumping the counter makes every reply still on its way for the previous chat miss its check
    // and be dropped.
    ++m_chat;
    m_caption = caption;
    m_chatCode = chatCode;
    // An end still pending from the previous chat is cleared here; its reply then sees another
    // m_chat and changes nothing.
    if (m_ending) {
        m_ending = false;
        Q_EMIT endingChanged(false);
    }
    clearTranscript();
    write(TranscriptEntry::Kind::System, QString(), timeText(), openingLine);
    // The visitor's opening text waits to be read like any other.
    setUnread(m_onScreen ? 0 : 1);
    m_schedule.start();
}

void Conversation::stopPolling() {
    m_schedule.halt();
}

void Conversation::poll() {
    // One poll at a time: the timer's next tick after the reply polls again.
    m_schedule.askNow();
}

void Conversation::ask() {
    // Snapshot compared when the reply comes back; the chat code is captured by value at call time
    // too.
    const int chat = m_chat;
    m_channel.call(
        this,
        [company = companyCode(), code = m_chatCode.trimmed()](ChatServicePort &port) {
            return port.GetChatLog(company, code);
        },
        [this, chat](const CallReply<QString> &reply) {
            // A reply for a chat the slot no longer holds is dropped.
            if (m_chat != chat || m_state == SlotState::Free) {
                // The schedule is told of the dropped reply instead of getting a success or
                // failure for it.
                m_schedule.dropped();
                return;
            }
            if (reply.ok())
                handlePollReply(reply.value());
            else
                handlePollFailure();
        });
}

void Conversation::retryNow() {
    if (m_state == SlotState::Stalled)
        m_schedule.retryNow();
}

void Conversation::handlePollFailure() {
    // The slot keeps trying after growing pauses: the visitor's texts wait at
    // the service and arrive once it answers again. The first failure of a run
    // is the one said.
    const bool first = m_schedule.failed();
    setState(SlotState::Stalled);
    if (first) {
        write(TranscriptEntry::Kind::System, QString(), timeText(), DisconnectedLine);
        Q_EMIT connectionLost();
    }
}

void Conversation::handlePollReply(const QString &reply) {
    // answered() is true when this reply ends a failing run; an empty reply still ends a stall.
    const bool recovered = m_schedule.answered();
    if (m_state == SlotState::Stalled)
        setState(SlotState::Active);
    if (recovered) {
        write(TranscriptEntry::Kind::System, QString(), timeText(), ReconnectedLine);
        Q_EMIT connectionRestored();
    }
    // An empty reply means no new text: no preview change, unread count or sound.
    if (reply.isEmpty())
        return;

    // What he typed has arrived: the preview goes.
    setTyping(QString());
    // Text of this slot's own visitor; a slot not on screen counts it unread.
    if (!m_onScreen)
        setUnread(m_unread + 1);
    const QString time = timeText();
    const QString head =
        QStringLiteral("[") + m_visitorId + QStringLiteral("]") + time + QStringLiteral("<br>");
    // The exact reply "leave" is a departure, not a text: it is logged as a system line, polling
    // halts and the slot becomes VisitorGone, with no sound and no visitorSpoke.
    if (reply == LeaveReply) {
        write(TranscriptEntry::Kind::System, m_visitorId, time,
              head + VisitorLeftText + QStringLiteral("<br>"));
        m_schedule.halt();
        setState(SlotState::VisitorGone);
        Q_EMIT visitorLeft();
        return;
    }
    // The sound differs with whether the slot is on screen.
    if (m_context.sound)
        m_context.sound->play(m_onScreen ? NewMessageSound : ElsewhereSound);
    // The fragment reads "[id]14:05:09<br>" followed by the reply and a closing break.
    write(TranscriptEntry::Kind::Visitor, m_visitorId, time, head + reply + QStringLiteral("<br>"));
    Q_EMIT visitorSpoke();
}

void Conversation::send(const QString &html) {
    const int chat = m_chat;
    m_channel.call(
        this,
        [company = companyCode(), code = m_chatCode, html](ChatServicePort &port) {
            return port.WriteLog(company, code, html);
        },
        [this, chat, html](const CallReply<bool> &reply) {
            if (!reply.ok()) {
                // A failure is reported even for an earlier chat (stillOpen false), but only the
                // chat still in the slot gets the transcript line.
                const bool stillOpen = m_chat == chat;
                Q_EMIT sendFailed(html, reply.message(), stillOpen);
                // Said in the slot, not in a box: the agent may be typing.
                if (stillOpen)
                    write(TranscriptEntry::Kind::System, QString(), timeText(), notSentLine(reply.error()));
                return;
            }
            // A success for an earlier chat writes no echo.
            if (m_chat != chat)
                return;
            // This slot's echo has always carried a single blank before "[".
            const QString lead = m_n == 3 ? QStringLiteral(" [") : QStringLiteral("  [");
            const QString time = timeText();
            // The echo reads time, lead, "[signature]", break, message, break, e.g. "14:05:09
            // [Ann]<br>hi<br>".
            write(TranscriptEntry::Kind::Agent, m_signature, time,
                  time + lead + m_signature + QStringLiteral("]") + QStringLiteral("<br>") + html +
                      QStringLiteral("<br>"));
            Q_EMIT echoed();
        });
}

void Conversation::note(const QString &fragment) {
    write(TranscriptEntry::Kind::System, QString(), timeText(), fragment);
}

void Conversation::end(std::function<void(const QString &)> done) {
    // Every caller is queued; while an end is in flight, later calls only add their waiter and
    // share its single RemoveChatId call.
    m_endWaiters.append(std::move(done));
    if (m_ending)
        return;
    m_ending = true;
    Q_EMIT endingChanged(true);
    const int chat = m_chat;
    m_channel.call(
        this,
        [agent = m_caption, code = m_chatCode.trimmed(), company = companyCode()](ChatServicePort &port) {
            return port.RemoveChatId(agent, code, company);
        },
        [this, chat](const CallReply<bool> &reply) {
            // The list is emptied before any waiter runs, so a waiter that calls end again starts
            // a new call.
            const auto waiters = std::exchange(m_endWaiters, {});
            QString error;
            // If the slot moved on meanwhile, release or start already cleared m_ending, and the
            // waiters get an empty error whatever the reply said.
            if (m_chat == chat) {
                m_ending = false;
                Q_EMIT endingChanged(false);
                if (reply.ok())
                    release();
                else
                    error = reply.message();
            }
            for (const auto &waiter : waiters)
                waiter(error);
        });
}

void Conversation::release() {
    // Bumping the counter drops every reply still on its way, including a pending end's, whose
    // waiters then get an empty error.
    ++m_chat;
    if (m_ending) {
        m_ending = false;
        Q_EMIT endingChanged(false);
    }
    m_chatCode.clear();
    m_visitorId.clear();
    m_schedule.halt();
    m_schedule.forgetFailures();
    setTyping(QString());
    // The identity is reset, and the signal sent, only when there is something to clear.
    if (m_identity.known() || m_identity.queuedMs) {
        m_identity = VisitorIdentity();
        Q_EMIT identityChanged(m_identity);
    }
    setUnread(0);
    // The state turns Free before the transcript clears and released is emitted, so listeners of
    // those signals already see a free slot.
    setState(SlotState::Free);
    clearTranscript();
    Q_EMIT released();
}
