#pragma once

#include "console/service/ServiceChannel.h"
#include "contract/Ports.h"

#include <QObject>

#include <functional>

struct Session;

// Tells the service the agent goes offline as the console ends: SetState "0"
// through the console's state client. No Widgets.
class OfflineReport : public QObject {
    Q_OBJECT
public:
    OfflineReport(ServiceChannel<LoginPort> channel, const Session &session, QObject *parent = nullptr);

    // Sends the report once; `done` runs when it is answered or has failed (a
    // failure is not shown: the console ends all the same), at once without a
    // client. A second send does nothing.
    void send(std::function<void()> done);
    // Whether the report has been sent (on its way or answered).
    bool sent() const { return m_sent; }
    // Whether it has been answered, or failed.
    bool done() const { return m_done; }
    bool busy() const { return m_channel.busy(); }

private:
    ServiceChannel<LoginPort> m_channel;
    const Session &m_session;
    bool m_sent = false;
    bool m_done = false;
};
