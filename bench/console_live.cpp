// The console against the local service host, as an agent uses it:
//  1. latency: from a visitor's text reaching the host to its display in the
//     chat slot, polled every 1800 ms (a floor of about 900 ms on average);
//  2. memory: the resident size of the console with five active chats of
//     1,000 visitor messages each.
//   console_live [latency samples]
#include "console/chat/ChatWindow.h"
#include "console/data/DataModule.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "tests/support/ConsoleBed.h"
#include "tests/support/HostProcess.h"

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

QString startVisitor(HttpClient &http, HostProcess &host, const QString &text) {
    const QJsonObject body{{"company", "C1001"}, {"name", "访客"}, {"text", text}};
    const HttpResponse r =
        http.post(host.url(QStringLiteral("/visitor/api/start")),
                  QJsonDocument(body).toJson(QJsonDocument::Compact), {{"Content-Type", "application/json"}});
    return QJsonDocument::fromJson(r.body).object().value("chat").toString();
}

void say(HttpClient &http, HostProcess &host, const QString &token, const QString &text) {
    const QJsonObject body{{"chat", token}, {"text", text}};
    http.post(host.url(QStringLiteral("/visitor/api/send")),
              QJsonDocument(body).toJson(QJsonDocument::Compact), {{"Content-Type", "application/json"}});
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;

    // The host and the clock outlive the windows that use them.
    SystemClock clock;
    HostProcess host;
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

    // Latency, through the slot's own 1800 ms poll.
    HttpClient http;
    const QString first = startVisitor(http, host, QStringLiteral("测量延迟"));
    main->pollChatRequest();
    ConsoleBed::waitFor([&] { return !main->callsInFlight(); });
    QElapsedTimer clockSinceSent;
    QString awaited;
    std::vector<double> delays;
    QEventLoop arrived;
    QObject::connect(&chat, &ChatWindow::transcriptAppended, &arrived, [&](int, const QString &fragment) {
        if (!awaited.isEmpty() && fragment.contains(awaited)) {
            delays.push_back(double(clockSinceSent.nsecsElapsed()) / 1e6);
            awaited.clear();
            arrived.quit();
        }
    });
    for (int i = 0; i < samples; ++i) {
        spin(int(QRandomGenerator::global()->bounded(1800)));
        awaited = QStringLiteral("sample-%1").arg(i);
        say(http, host, first, awaited);
        clockSinceSent.start();
        QTimer::singleShot(10000, &arrived, &QEventLoop::quit);
        arrived.exec();
    }
    std::sort(delays.begin(), delays.end());
    const double median = delays.empty() ? 0 : delays[delays.size() / 2];
    std::printf("visitor text to display, %zu samples, poll every 1800 ms\n", delays.size());
    std::printf("  median   : %7.1f ms (floor about 900 ms; aim within 1.1x: %.2fx)\n", median,
                median / 900.0);
    if (!delays.empty())
        std::printf("  min..max : %7.1f .. %.1f ms\n", delays.front(), delays.back());

    // Memory: five active chats of 1,000 visitor messages each.
    chat.pollTimer(1)->stop();
    for (int n = 2; n <= 5; ++n) {
        startVisitor(http, host, QStringLiteral("第%1位访客").arg(n));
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
