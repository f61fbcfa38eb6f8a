// A chat window with scripted clients for the window's tests: one scripted chat
// client per slot (in slot order) and one per file window, a fixed clock, the
// company code "C1001" and the display name "管理员".
#pragma once

#include "console/chat/ChatWindow.h"
#include "console/session/AppContext.h"
#include "contract/Ports.h"
#include "contract/ServiceError.h"
#include "core/Clock.h"
#include "core/SoundPlayer.h"
#include "tests/support/Doubles.h"
#include "tests/support/RecordingPrompter.h"
#include "tests/support/ScriptedServices.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace {

// What one slot's client was asked and what it answers.
struct SlotScript {
    QList<QStringList> calls; // operation name followed by its arguments
    std::deque<QString> logReplies;
    bool failPoll = false;
    bool failWrite = false;
    bool failRemove = false;

    QList<QStringList> callsOf(const QString &op) const {
        QList<QStringList> out;
        for (const QStringList &c : calls)
            if (c.first() == op)
                out << c;
        return out;
    }
};

class ScriptedChat final : public ChatServicePort {
public:
    explicit ScriptedChat(std::shared_ptr<SlotScript> script)
        : m_s(std::move(script)) {}
    QString GetChatId(const QString &u, const QString &c) override {
        m_s->calls << QStringList{"GetChatId", u, c};
        return {};
    }
    bool RemoveChatId(const QString &u, const QString &code, const QString &c) override {
        m_s->calls << QStringList{"RemoveChatId", u, code, c};
        if (m_s->failRemove)
            throw ServiceError(ServiceError::Kind::Fault, "RemoveChatId refused");
        return true;
    }
    QString GetChatLog(const QString &c, const QString &code) override {
        m_s->calls << QStringList{"GetChatLog", c, code};
        if (m_s->failPoll)
            throw ServiceError(ServiceError::Kind::Transport, "connection refused");
        if (m_s->logReplies.empty())
            return {};
        QString r = m_s->logReplies.front();
        m_s->logReplies.pop_front();
        return r;
    }
    bool WriteLog(const QString &c, const QString &code, const QString &msg) override {
        m_s->calls << QStringList{"WriteLog", c, code, msg};
        if (m_s->failWrite)
            throw ServiceError(ServiceError::Kind::Fault, "WriteLog refused");
        return true;
    }
    QString GetLeaveMsg(const QString &s, const QString &c) override {
        m_s->calls << QStringList{"GetLeaveMsg", s, c};
        return {};
    }

private:
    std::shared_ptr<SlotScript> m_s;
};

// A fresh chat window with scripted clients (one per slot, in slot order), a
// fixed clock, the company code "C1001" and the display name "管理员".
struct ChatFixture {
    QTemporaryDir dir;
    RecordingPrompter prompter;
    FixedClock clock;
    RecordingSound sound;
    ScriptedServices services;
    std::vector<std::shared_ptr<SlotScript>> scripts;
    std::vector<std::shared_ptr<SlotScript>> fileWindowScripts; // one per file window made
    QList<QUrl> opened;
    QString visitorId = QStringLiteral("V100");
    AppContext ctx;
    std::unique_ptr<ChatWindow> w;

    ChatFixture() {
        services.makeChat = [this](ServiceClient client) -> std::unique_ptr<ChatServicePort> {
            if (client == ServiceClient::FileWindow) {
                fileWindowScripts.push_back(std::make_shared<SlotScript>());
                return std::make_unique<ScriptedChat>(fileWindowScripts.back());
            }
            EXPECT_EQ(client, ServiceClient::ChatSlot);
            scripts.push_back(std::make_shared<SlotScript>());
            return std::make_unique<ScriptedChat>(scripts.back());
        };
        ctx.prompter = &prompter;
        ctx.clock = &clock;
        ctx.sound = &sound;
        ctx.services = &services;
        ctx.programDir = dir.path();
        ctx.openUrl = [this](const QUrl &u) {
            opened << u;
            return true;
        };
        ctx.session.companyCode = QStringLiteral("C1001");

        w = std::make_unique<ChatWindow>(ctx);
        w->setAgentDisplayName(QStringLiteral("管理员"));
    }

    // A chat handed to slot n as the console does it.
    void start(int n, const QString &code) {
        w->dispatcher().take(n, code, visitorId);
        w->startChat(n, ChatWindow::slotCaption(n), code, QStringLiteral("<span>hello</span><br>"),
                     QStringLiteral("10.0.0.1 本地"));
    }
    SlotScript &script(int n) { return *scripts.at(size_t(n - 1)); }
    int serviceCalls() const {
        int count = 0;
        for (const auto &s : scripts)
            count += int(s->calls.size());
        return count;
    }
    template <typename T> T *child(const char *name) const {
        T *c = w->findChild<T *>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
};

} // namespace

namespace {

// Runs `act` on the modal window that the next call opens, once its loop runs;
// a window that `act` leaves open is closed, so that the call returns.
inline void onNextModal(std::function<void(QWidget *)> act) {
    QTimer::singleShot(0, qApp, [act = std::move(act)] {
        QWidget *modal = QApplication::activeModalWidget();
        EXPECT_NE(modal, nullptr) << "no modal window opened";
        if (!modal)
            return;
        QPointer<QWidget> guard(modal);
        act(modal);
        if (guard && guard->isVisible()) {
            ADD_FAILURE() << "the window stayed open: " << guard->objectName().toStdString();
            guard->close();
        }
    });
}

// The same for a window that is expected to stay open after `act`.
inline void onNextModalThenClose(std::function<void(QWidget *)> act) {
    QTimer::singleShot(0, qApp, [act = std::move(act)] {
        QWidget *modal = QApplication::activeModalWidget();
        EXPECT_NE(modal, nullptr) << "no modal window opened";
        if (!modal)
            return;
        QPointer<QWidget> guard(modal);
        act(modal);
        EXPECT_TRUE(guard && guard->isVisible()) << "the window closed";
        if (guard)
            guard->close();
    });
}

} // namespace
