// How long the console's GUI thread stalls while five busy chats talk to a
// service whose every reply takes a while: a 10 ms timer on the GUI thread is
// probed for its lateness while visitors send texts to all five slots and the
// agent types and sends; then the same with one reply held for 5 s. Also the
// time from a visitor's text reaching the host to its display.
//   console_stall [seconds per run]
#include "console/chat/HtmlEdit.h"
#include "console/service/ServiceClients.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "tests/support/ConsoleBed.h"
#include "tests/support/HostProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace {

QJsonObject post(HttpClient &http, HostProcess &host, const QString &path, const QJsonObject &body) {
    const HttpResponse r = http.post(host.url(path), QJsonDocument(body).toJson(QJsonDocument::Compact),
                                     {{"Content-Type", "application/json"}});
    return QJsonDocument::fromJson(r.body).object();
}

using SteadyClock = std::chrono::steady_clock;

// Visitors on a thread of their own: each of the five sends a numbered text in
// turn, one every two seconds or so each, and the moment each text was sent is
// kept.
struct Visitors {
    HostProcess &host;
    QStringList tokens;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::map<QString, SteadyClock::time_point> sent;
    std::thread thread;

    explicit Visitors(HostProcess &h)
        : host(h) {}
    void start() {
        thread = std::thread([this] {
            HttpClient http;
            int i = 0;
            while (!stop) {
                const QString mark = QStringLiteral("mark-%1").arg(i);
                {
                    std::lock_guard lock(mutex);
                    sent[mark] = SteadyClock::now();
                }
                post(http, host, QStringLiteral("/visitor/api/send"),
                     {{"chat", tokens[i % tokens.size()]}, {"text", mark}});
                ++i;
                std::this_thread::sleep_for(std::chrono::milliseconds(420));
            }
        });
    }
    void finish() {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

struct Figures {
    double median = 0, p95 = 0, max = 0;
};

Figures figuresOf(std::vector<double> v) {
    Figures f;
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    f.median = v[v.size() / 2];
    f.p95 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
    f.max = v.back();
    return f;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;

    // The host and the clock outlive the windows that use them.
    SystemClock clock;
    HostProcess host;
    ConsoleBed bench;
    bench.ctx.clock = &clock;
    bench.useHost(host.baseUrl());
    ConsoleWindow *main =
        bench.open(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123"));
    if (!main)
        return 1;
    ChatWindow &chat = bench.assembly->chat();

    // Five visitors, one in each slot.
    Visitors visitors(host);
    HttpClient http;
    for (int n = 1; n <= 5; ++n) {
        visitors.tokens << post(http, host, QStringLiteral("/visitor/api/start"),
                                {{"company", "C1001"}, {"name", "访客"}, {"text", "你好"}})
                               .value("chat")
                               .toString();
        main->pollChatRequest();
        ConsoleBed::waitFor([&] { return !main->callsInFlight() && !chat.chatCode(n).isEmpty(); });
    }

    // The time from a text reaching the host to its display.
    std::vector<double> toDisplay;
    QObject::connect(&chat, &ChatWindow::transcriptAppended, &chat, [&](int, const QString &fragment) {
        // One poll may bring several texts: each is timed.
        const auto now = SteadyClock::now();
        std::lock_guard lock(visitors.mutex);
        for (qsizetype at = fragment.indexOf(QStringLiteral("mark-")); at >= 0;
             at = fragment.indexOf(QStringLiteral("mark-"), at + 5)) {
            qsizetype end = at + 5;
            while (end < fragment.size() && fragment[end].isDigit())
                ++end;
            const auto sent = visitors.sent.find(fragment.mid(at, end - at));
            if (sent != visitors.sent.end())
                toDisplay.push_back(std::chrono::duration<double, std::milli>(now - sent->second).count());
        }
    });

    // A client of its own for timing one poll's round trip, within a session of its own.
    host.signIn();
    const std::unique_ptr<ChatServicePort> probePort =
        ServiceClients::chatSlot(bench.ctx.deploy, host.sessionCookies());

    // One run: every reply delayed, visitors talking, the agent typing into the
    // slot on screen and sending every two seconds, switching slots as he goes.
    auto run = [&](int delayMs, bool oneLongReply) {
        host.clearScripts();
        for (const char *op : {"GetChatLog", "GetChatId", "CheckViewer", "WriteLog"})
            if (delayMs > 0)
                host.scriptDelay(QLatin1String(op), delayMs, -1);
        // The round trip a chat poll now takes, timed from here.
        QElapsedTimer roundTrip;
        roundTrip.start();
        try {
            probePort->GetChatLog(QStringLiteral("C1001"), QStringLiteral("none"));
        } catch (const std::exception &) {
        }
        const double roundTripMs = double(roundTrip.nsecsElapsed()) / 1e6;
        toDisplay.clear();
        std::vector<double> lateness;
        QElapsedTimer sinceTick;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            lateness.push_back(std::max(0.0, double(sinceTick.nsecsElapsed()) / 1e6 - 10.0));
            sinceTick.restart();
        });
        int keys = 0;
        QTimer typing;
        typing.setInterval(100);
        QObject::connect(&typing, &QTimer::timeout, [&] {
            const int n = chat.pageControl()->currentIndex() + 1;
            chat.input(n)->insertPlainText(QStringLiteral("字"));
            if (++keys % 20 == 0) {
                chat.send(n);
                chat.pageControl()->setCurrentIndex(n % 5);
            }
        });
        QTimer longReply;
        longReply.setSingleShot(true);
        QObject::connect(&longReply, &QTimer::timeout, [&] {
            // The next chat poll of any slot is held for 5 s; the rest go on.
            host.clearScripts();
            host.scriptDelay(QStringLiteral("GetChatLog"), 5000, 1);
            for (const char *op : {"GetChatId", "CheckViewer", "WriteLog"})
                if (delayMs > 0)
                    host.scriptDelay(QLatin1String(op), delayMs, -1);
        });
        sinceTick.start();
        probe.start();
        typing.start();
        if (oneLongReply)
            longReply.start(2000);
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        probe.stop();
        typing.stop();
        const Figures stall = figuresOf(lateness);
        const Figures display = figuresOf(toDisplay);
        std::printf("[poll round trip %6.1f ms] ", roundTripMs);
        std::printf("%-34s stall median %6.1f  p95 %6.1f  max %7.1f ms | text to display median %7.1f  "
                    "max %7.1f ms (%zu texts)\n",
                    oneLongReply ? qPrintable(QStringLiteral("%1 ms replies, one of 5 s").arg(delayMs))
                                 : qPrintable(QStringLiteral("%1 ms replies").arg(delayMs)),
                    stall.median, stall.p95, stall.max, display.median, display.max, toDisplay.size());
        std::fflush(stdout);
    };

    visitors.start();
    std::printf("five busy chats, %d s per run, GUI thread probed every 10 ms\n", seconds);
    run(0, false);
    run(300, false);
    run(0, true);
    visitors.finish();
    host.clearScripts();
    ConsoleBed::waitFor([&] { return !chat.callsInFlight() && !main->callsInFlight(); });
    return 0;
}
