/*
 * Implements the chat, new-viewer, login and app-function ports by forwarding each call to one
 * shared ServiceScript. Its next() appends the operation name and arguments to a ScriptedCalls log
 * and pops the next queued reply for that operation. A test fills the queues with reply() before
 * the code under test runs. It then reads ScriptedCalls::ops() or the full log to see which calls
 * were made and in what order. The script and the log are held by raw pointer, so both must
 * outlive every port built on them.
 */
#pragma once

// Service ports that answer from a script, one queue of replies per operation,
// and record every call with its arguments ("!fail" as a reply raises a
// transport error). One script serves every port and client of a console.

#include "contract/Ports.h"
#include "contract/ServiceError.h"

#include <QStringList>

#include <deque>
#include <map>

// Holds the record that ServiceScript::next appends to. No entry is ever empty, since next puts
// the operation name first.
struct ScriptedCalls {
    // Operation name, then the arguments, per call in order.
    QList<QStringList> log;
    // Keeps only the names: a log of {"GetChatId","u","c"} then {"WriteLog","c","cc","m"} gives
    // {"GetChatId","WriteLog"}.
    QStringList ops() const {
        QStringList out;
        for (const QStringList &c : log)
            out << c.first();
        return out;
    }
};

struct ServiceScript {
    // One first-in, first-out queue of replies per operation name; an operation with nothing
    // queued answers an empty string.
    std::map<QString, std::deque<QString>> replies;
    // Not owned and never checked for null, so it must point at a live ScriptedCalls before the
    // first next().
    ScriptedCalls *calls;
    void reply(const char *op, const QString &text) { replies[QString::fromLatin1(op)].push_back(text); }
    // The call is logged before the queue is looked at, so an unscripted or failing call still
    // shows in the log. A "!fail" reply is popped before it throws, so the following call gets the
    // next reply in line.
    QString next(const QString &op, QStringList args) {
        args.prepend(op);
        calls->log << args;
        // operator[] adds an empty queue for an operation never scripted, which then takes the
        // empty-reply path.
        auto &q = replies[op];
        if (q.empty())
            return {};
        const QString r = q.front();
        q.pop_front();
        if (r == QLatin1String("!fail"))
            throw ServiceError(ServiceError::Kind::Transport, QStringLiteral("connection refused"));
        return r;
    }
};

struct ScriptedChatPort : ChatServicePort {
    ServiceScript *s;
    explicit ScriptedChatPort(ServiceScript *script)
        : s(script) {}
    QString GetChatId(const QString &u, const QString &c) override { return s->next("GetChatId", {u, c}); }
    // The reply is taken and dropped: the result is true unless the reply was "!fail", which
    // throws first.
    bool RemoveChatId(const QString &u, const QString &cc, const QString &c) override {
        s->next("RemoveChatId", {u, cc, c});
        return true;
    }
    QString GetChatLog(const QString &c, const QString &cc) override {
        return s->next("GetChatLog", {c, cc});
    }
    bool WriteLog(const QString &c, const QString &cc, const QString &m) override {
        s->next("WriteLog", {c, cc, m});
        return true;
    }
    QString GetLeaveMsg(const QString &sid, const QString &c) override {
        return s->next("GetLeaveMsg", {sid, c});
    }
};

struct ScriptedNewViewerPort : NewViewerPort {
    ServiceScript *s;
    explicit ScriptedNewViewerPort(ServiceScript *script)
        : s(script) {}
    QString CheckViewer(const QString &sid, const QString &c) override {
        return s->next("CheckViewer", {sid, c});
    }
};

// Logs in every agent to the company "C1001".
struct ScriptedLoginPort : LoginPort {
    ServiceScript *s;
    explicit ScriptedLoginPort(ServiceScript *script)
        : s(script) {}
    // Takes a reply from the queue like the others, so a queued "!fail" still makes the login
    // throw; any other reply is ignored.
    QString CheckUser(const QString &a, const QString &b, const QString &c, const QString &d) override {
        s->next("CheckUser", {a, b, c, d});
        return QStringLiteral("C1001");
    }
    bool SetState(const QString &u, const QString &st, const QString &c) override {
        s->next("SetState", {u, st, c});
        return true;
    }
};

// Answers the three reading operations from the script; the writing ones
// succeed without a record.
struct ScriptedAppFunPort : AppFunPort {
    ServiceScript *s;
    explicit ScriptedAppFunPort(ServiceScript *script)
        : s(script) {}
    // These writing operations neither take a reply nor appear in the call log.
    bool AddDepart(const QString &, const QString &) override { return true; }
    bool EditDepart(const QString &, const QString &, const QString &) override { return true; }
    bool DelDepart(const QString &, const QString &) override { return true; }
    bool AddService(const QString &, const QString &, const QString &, const QString &, const QString &,
                    const QString &, bool, const QString &) override {
        return true;
    }
    bool EditService(const QString &, const QString &, const QString &, const QString &, const QString &,
                     const QString &, bool, const QString &) override {
        return true;
    }
    bool DelService(const QString &, const QString &) override { return true; }
    bool UpdateHelloTitle(const QString &, const QString &, const QString &) override { return true; }
    bool UpdateInviteTitle(const QString &, const QString &, const QString &) override { return true; }
    bool UpdateCompany(const QString &, const QString &, const QString &, const QString &, const QString &,
                       const QString &, const QString &, const QString &, const QString &,
                       const QString &) override {
        return true;
    }
    QString GetCompany(const QString &c) override { return s->next("GetCompany", {c}); }
    QString GetServerInfo(const QString &c, const QString &sid) override {
        return s->next("GetServerInfo", {c, sid});
    }
    // Answers empty without going through the script, so it never shows in the log and cannot be
    // made to fail.
    QString GetDepart(const QString &) override { return {}; }
};
