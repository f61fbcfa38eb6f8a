// The console against the local service host, as an agent uses it:
//  1. latency: from a visitor's text reaching the host to its display in the
//     chat slot, polled every 1800 ms (a floor of about 900 ms on average);
//  2. memory: the resident size of the console with five active chats of
//     1,000 visitor messages each.
//   console_live [latency samples]
#include "console/app/ConsoleAssembly.h"
#include "console/chat/ChatWindow.h"
#include "console/data/DataModule.h"
#include "console/main/ConsoleWindow.h"
#include "console/session/AppContext.h"
#include "console/session/LoginWindow.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "core/SoundPlayer.h"
#include "tests/support/Doubles.h"
#include "tests/support/HostProcess.h"
#include "widgets/Prompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Answers nothing: a message box here would stop the measurement.
struct NoDialogs : Prompter {
    void message(QWidget *, const QString &, const QString &text, Icon) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool question(QWidget *, const QString &, const QString &) override { return true; }
    QString openFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    std::optional<QColor> colour(QWidget *, const QColor &, const QString &) override { return std::nullopt; }
};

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

// Runs the event loop until the condition holds (the service's replies arrive
// on the clients' own threads).
template <class Condition> void waitFor(Condition done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

    HostProcess host;
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(QORV_MDB), dir.filePath(QStringLiteral("qorv.mdb")));
    QFile::setPermissions(dir.filePath(QStringLiteral("qorv.mdb")), QFile::ReadOwner | QFile::WriteOwner);
    QDir::setCurrent(dir.path());

    NoDialogs prompter;
    SystemClock clock;
    RecordingSound sound;
    AppContext ctx;
    DeploySettings deploy;
    deploy.serviceBase = host.baseUrl();
    deploy.makerSite = host.baseUrl();
    ctx.useServices(deploy);
    ctx.prompter = &prompter;
    ctx.clock = &clock;
    ctx.sound = &sound;
    ctx.programDir = dir.path();
    ctx.networkOnline = [] { return true; };
    ctx.quit = [] {};
    const long before = residentKiB();

    // The windows as the program assembles them.
    ConsoleAssembly console(ctx);
    if (!console.ready())
        return 1;
    ChatWindow &chat = console.chat();
    LoginWindow &login = console.login();
    login.findChild<QLineEdit *>("bsSkinEdit1")->setText(QStringLiteral("demo"));
    login.findChild<QLineEdit *>("bsSkinEdit2")->setText(QStringLiteral("admin"));
    login.findChild<QLineEdit *>("bsSkinPasswordEdit1")->setText(QStringLiteral("admin123"));
    login.findChild<QComboBox *>("bsSkinComboBox1")->setCurrentIndex(0);
    login.onLoginClicked();
    waitFor([&] { return !login.busy(); });
    ConsoleWindow *main = console.console();
    if (!main)
        return 1;
    main->show();
    waitFor([&] { return !main->callsInFlight(); });
    main->requestTimer()->stop();
    main->noticeTimer()->stop();

    // Latency, through the slot's own 1800 ms poll.
    HttpClient http;
    const QString first = startVisitor(http, host, QStringLiteral("测量延迟"));
    main->pollChatRequest();
    waitFor([&] { return !main->callsInFlight(); });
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
        waitFor([&] { return !main->callsInFlight(); });
        chat.pollTimer(n)->stop();
    }
    const QString line = QStringLiteral("您好，我想了解一下产品的价格和售后服务，请问有没有优惠活动？谢谢！");
    for (int n = 1; n <= 5; ++n) {
        const QString code = chat.chatCodeEdit(n)->text();
        for (int i = 0; i < 1000; ++i) {
            host.addVisitorText(code, line + QString::number(i));
            chat.poll(n);
            waitFor([&] { return !chat.callsInFlight(); });
        }
    }
    QCoreApplication::processEvents();
    const long after = residentKiB();
    std::printf("console with five active chats of 1,000 messages each\n");
    std::printf("  resident before start-up : %7.1f MB\n", before / 1024.0);
    std::printf("  resident with the chats  : %7.1f MB (aim: under 120 MB)\n", after / 1024.0);
    return 0;
}
