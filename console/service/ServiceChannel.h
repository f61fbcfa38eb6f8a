#pragma once

#include "console/service/CallLane.h"
#include "console/service/CallWatch.h"
#include "contract/ServiceError.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The outcome of one service call: its value, or the error it raised.
template <class T> class CallReply {
public:
    static CallReply success(T value) {
        CallReply r;
        r.m_value.emplace(std::move(value));
        return r;
    }
    static CallReply failure(ServiceError error) {
        CallReply r;
        r.m_error.emplace(std::move(error));
        return r;
    }
    bool ok() const { return m_value.has_value(); }
    const T &value() const { return *m_value; }
    const ServiceError &error() const { return *m_error; }
    QString message() const { return m_error ? m_error->message() : QString(); }

private:
    std::optional<T> m_value;
    std::optional<ServiceError> m_error;
};

// A client of one port whose calls run off the GUI thread: each call is made on
// the client's lane (one at a time, in order) and its reply handed to `done` on
// the GUI thread, in the order the calls were made. A reply for a receiver that
// is gone is dropped; dropping the channel ends the call in flight. A channel
// given a watch tells it how each call ended, before `done` runs.
template <class Port> class ServiceChannel {
public:
    ServiceChannel() = default;
    ServiceChannel(std::unique_ptr<Port> port, CallMode mode, CallWatch *watch = nullptr)
        : m_port(std::move(port))
        , m_watch(watch) {
        if (m_port)
            m_lane = std::make_unique<CallLane>(mode, [p = m_port.get()] { p->abortCall(); });
    }
    ServiceChannel(ServiceChannel &&) noexcept = default;
    ServiceChannel &operator=(ServiceChannel &&other) noexcept {
        m_lane.reset();
        m_lane = std::move(other.m_lane);
        m_port = std::move(other.m_port);
        m_watch = other.m_watch;
        return *this;
    }
    ~ServiceChannel() { m_lane.reset(); }

    explicit operator bool() const { return bool(m_port); }
    // The watch told of each call's end, if any.
    CallWatch *watch() const { return m_watch; }
    // Calls made whose replies have not been handled yet.
    bool busy() const { return m_lane && m_lane->outstanding() > 0; }

    // Runs `work(port)` on the lane, then `done(CallReply<R>)` on this thread,
    // unless `receiver` is gone by then. Without a port the call fails at once.
    template <class Work, class Done> void call(QObject *receiver, Work work, Done done) {
        using R = std::decay_t<std::invoke_result_t<Work &, Port &>>;
        if (!m_lane) {
            done(CallReply<R>::failure(
                ServiceError(ServiceError::Kind::Transport, QStringLiteral("no service client"))));
            return;
        }
        Port *port = m_port.get();
        m_lane->post(
            receiver, [port, watch = m_watch, work = std::move(work), done = std::move(done)]() mutable {
                std::shared_ptr<CallReply<R>> reply;
                try {
                    reply = std::make_shared<CallReply<R>>(CallReply<R>::success(work(*port)));
                } catch (const ServiceError &e) {
                    reply = std::make_shared<CallReply<R>>(CallReply<R>::failure(e));
                } catch (const std::exception &e) {
                    reply = std::make_shared<CallReply<R>>(CallReply<R>::failure(
                        ServiceError(ServiceError::Kind::BadReply, QString::fromStdString(e.what()))));
                }
                return CallLane::Delivery([watch, done = std::move(done), reply]() mutable {
                    if (watch) {
                        if (reply->ok())
                            watch->answered();
                        else
                            watch->failed(reply->error());
                    }
                    done(*reply);
                });
            });
    }

private:
    // The port outlives the lane, whose thread may be using it.
    std::unique_ptr<Port> m_port;
    std::unique_ptr<CallLane> m_lane;
    QPointer<CallWatch> m_watch;
};
