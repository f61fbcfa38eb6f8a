#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

class CookieJar;
struct DeploySettings;

// One thing the service announces on its event channel. The console takes it
// as a hint and fetches what it names with the usual operations.
struct ServiceEvent {
    enum class Type {
        Request, // a chat request entered the company's queue
        Taken,   // a queued chat was taken by an agent
        Text,    // the visitor of one of the agent's chats wrote
        Left,    // the visitor of one of the agent's chats left
        Notice,  // a notice for the agent
        Message, // a visitor left a message for the company
        Typing,  // what the visitor of one of the agent's chats is typing
        Gone,    // the visitor of a queued request left: it no longer waits
        Other,   // a kind this console does not know: skipped
    };
    // Bounds of the outside text an event carries.
    static constexpr int TypingMax = 200;
    static constexpr int NameMax = 32;
    static constexpr int FieldMax = 200;

    QString id;
    Type type = Type::Other;
    QString chatCode; // Request, Taken, Text, Left, Typing, Gone
    // Typing: what the visitor is typing (empty when he stopped); Request:
    // what he wrote first.
    QString text;
    // Request: who the visitor is, when the service says so.
    QString name;
    QString referrer;
    QString browser;
    qint64 queuedMs = 0;
};

// What one ask of the channel brought.
struct EventBatch {
    // False when the service offers no event channel (the console then polls).
    bool offered = true;
    // The cursor given was older than the service keeps: what happened
    // meanwhile has to be asked for with the usual operations.
    bool expired = false;
    // Where the next ask goes on from.
    QString cursor;
    QList<ServiceEvent> events;
};

// The service's event channel, beside the contract's four ports: a long poll
// at "/events" of the service host, within the console's sign-in session.
class EventPort {
public:
    // The longest the service may hold an ask when nothing happens.
    static constexpr int LongestWaitSeconds = 25;

    virtual ~EventPort() = default;
    // The events after `cursor`, waiting up to `waitSeconds` for one; an empty
    // cursor asks only where "now" is (and whether there is a channel at all).
    // Throws ServiceError: a Fault with the service's "not signed in" text when
    // the session is gone, HttpStatus, Transport, TimedOut or BadReply.
    virtual EventBatch next(const QString &cursor, int waitSeconds) = 0;
    // Ends the ask in flight at once (from any thread).
    virtual void abortCall() = 0;

    // Reads a reply's JSON body; throws ServiceError(BadReply).
    static EventBatch parse(const QByteArray &body);
};

// The channel over HTTP to the deployment's service host, with the cookie jar
// the SOAP clients share (the session's cookie).
std::unique_ptr<EventPort> makeHttpEventPort(const DeploySettings &settings,
                                             std::shared_ptr<CookieJar> cookies);
Q_DECLARE_METATYPE(ServiceEvent)
