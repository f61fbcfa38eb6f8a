// The console against the local service host, as an agent uses it:
//  1. latency: from a visitor's text being answered by the host to its display
//     in the chat slot, once with the console polling (every 1800 ms, a floor
//     of about 900 ms on average) and once following the host's event channel;
//  2. requests: what each console asks the host in an idle minute with one
//     chat open;
//  3. memory: the resident size of the console with five active chats of
//     1,000 visitor messages each.
//   console_live [latency samples] [idle seconds]
#include "console/chat/ChatWindow.h"
#include "console/data/DataModule.h"
#include "console/desk/AgentDesk.h"
#include "console/desk/EventFeed.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "tests/support/ConsoleBed.h"
#include "tests/support/HostProcess.h"
#include "tests/support/VisitorClient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

long residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Latency {
    std::vector<double> delays;
    double median() const { return delays.empty() ? 0 : delays[delays.size() / 2]; }
    double p95() const {
        return delays.empty() ? 0 : delays[std::min(delays.size() - 1, delays.size() * 95 / 100)];
    }
};

// From the visitor's send answered to the text in the slot, `samples` times,
// the sends spread over a poll period.
Latency measure(VisitorClient &visitor, ChatWindow &chat, int samples) {
    Latency l;
    QElapsedTimer clockSinceSent;
    QString awaited;
    QEventLoop arrived;
    QObject::connect(&chat, &ChatWindow::transcriptAppended, &arrived, [&](int, const QString &fragment) {
        if (!awaited.isEmpty() && fragment.contains(awaited)) {
            l.delays.push_back(double(clockSinceSent.nsecsElapsed()) / 1e6);
            awaited.clear();
            arrived.quit();
        }
    });
    for (int i = 0; i < samples; ++i) {
        spin(int(QRandomGenerator::global()->bounded(1800)));
        awaited = QStringLiteral("sample-%1").arg(i);
        visitor.send(awaited);
        clockSinceSent.start();
        QTimer::singleShot(10000, &arrived, &QEventLoop::quit);
        arrived.exec();
    }
    std::sort(l.delays.begin(), l.delays.end());
    return l;
}

// The console's requests to the host in `seconds` with one chat open and
// nothing happening, per minute.
double idleRequestsPerMinute(HostProcess &host, AgentDesk &desk, int seconds) {
    const qsizetype before = host.calls().size();
    const int asksBefore = desk.events() ? desk.events()->asks() : 0;
    spin(seconds * 1000);
    const qsizetype soap = host.calls().size() - before;
    const int events = desk.events() ? desk.events()->asks() - asksBefore : 0;
    return double(soap + events) * 60.0 / seconds;
}

struct Run {
    Latency latency;
    double idlePerMinute = 0;
    bool pushed = false;
};

// One console, polling or following the channel, with one visitor.
Run runConsole(HostProcess &host, Clock &clock, bool events, int samples, int idleSeconds) {
    Run run;
    ConsoleBed bed;
    bed.ctx.clock = &clock;
    bed.useHost(host.baseUrl(), events);
    ConsoleWindow *main =
        bed.open(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123"));
    if (!main)
        return run;
    AgentDesk &desk = *bed.assembly->desk();
    ChatWindow &chat = bed.assembly->chat();
    if (events)
        ConsoleBed::waitFor([&] { return desk.pushed(); }, 10000);
    run.pushed = desk.pushed();
    VisitorClient visitor(host);
    visitor.start(QStringLiteral("访客"), QStringLiteral("测量延迟"));
    main->pollChatRequest();
    ConsoleBed::waitFor([&] { return !chat.chatCode(1).isEmpty() && !main->callsInFlight(); });
    run.latency = measure(visitor, chat, samples);
    run.idlePerMinute = idleRequestsPerMinute(host, desk, idleSeconds);
    return run;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    const int idleSeconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 60;

    // The host and the clock outlive the windows that use them.
    SystemClock clock;
    HostProcess host;

    for (const bool events : {false, true}) {
        const Run r = runConsole(host, clock, events, samples, idleSeconds);
        std::printf("%s\n", events ? (r.pushed ? "following the event channel" : "event channel NOT live")
                                   : "polling (every 1800 ms)");
        std::printf("  visitor text to display, %zu samples: median %7.1f ms, p95 %7.1f ms",
                    r.latency.delays.size(), r.latency.median(), r.latency.p95());
        std::printf(events ? " (aim: p50 <= 100, p95 <= 250)\n" : " (floor about 900 ms)\n");
        if (!r.latency.delays.empty())
            std::printf("  min..max : %7.1f .. %.1f ms\n", r.latency.delays.front(), r.latency.delays.back());
        std::printf("  requests in an idle minute with one chat open: %.1f%s\n", r.idlePerMinute,
                    events ? " (aim: at most 10)" : "");
    }

    ConsoleBed bench;
    bench.ctx.clock = &clock;
    bench.useHost(host.baseUrl());
    const long before = residentKiB();

    // The windows as the program assembles them, logged in as the demo's
    // administrator.
    ConsoleWindow *main =
        bench.open(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123"));
    if (!main)
        return 1;
    ChatWindow &chat = bench.assembly->chat();
    main->requestTimer()->stop();
    main->noticeTimer()->stop();
    VisitorClient(host).start(QStringLiteral("访客"), QStringLiteral("第1位访客"));
    main->pollChatRequest();
    ConsoleBed::waitFor([&] { return !main->callsInFlight(); });

    // Memory: five active chats of 1,000 visitor messages each.
    chat.pollTimer(1)->stop();
    for (int n = 2; n <= 5; ++n) {
        VisitorClient(host).start(QStringLiteral("访客"), QStringLiteral("第%1位访客").arg(n));
        main->pollChatRequest();
        ConsoleBed::waitFor([&] { return !main->callsInFlight(); });
        chat.pollTimer(n)->stop();
    }
    const QString line = QStringLiteral("您好，我想了解一下产品的价格和售后服务，请问有没有优惠活动？谢谢！");
    for (int n = 1; n <= 5; ++n) {
        const QString code = chat.chatCodeEdit(n)->text();
        for (int i = 0; i < 1000; ++i) {
            host.addVisitorText(code, line + QString::number(i));
            chat.poll(n);
            ConsoleBed::waitFor([&] { return !chat.callsInFlight(); });
        }
    }
    QCoreApplication::processEvents();
    const long after = residentKiB();
    std::printf("console with five active chats of 1,000 messages each\n");
    std::printf("  resident before start-up : %7.1f MB\n", before / 1024.0);
    std::printf("  resident with the chats  : %7.1f MB (aim: under 120 MB)\n", after / 1024.0);
    return 0;
}
