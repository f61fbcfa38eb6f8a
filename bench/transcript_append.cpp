// A transcript editor growing to 10,000 visitor messages, appended one at a time
// as the chat slot's poll does, each followed by the scroll to the end and the
// paint of the poll tick. Prints the time of the first and the last 1,000
// appends (a transcript that slows down as it grows shows up as a large ratio)
// and the time to read the body markup of the whole transcript.
#include "console/chat/HtmlEdit.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

namespace {

// Processor time of this process: on a machine shared with other work it varies
// much less than the wall clock.
double cpuMs() {
    return std::clock() * 1000.0 / CLOCKS_PER_SEC;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    constexpr int messages = 10000;
    constexpr int window = 1000;

    HtmlEdit transcript;
    transcript.SetReadOnly(true);
    transcript.resize(478, 263);
    transcript.show();
    transcript.Clear();
    QApplication::processEvents();

    QElapsedTimer total;
    total.start();
    double first = 0, last = 0, firstCpu = 0, lastCpu = 0;
    QElapsedTimer lap;
    lap.start();
    double lapCpu = cpuMs();
    for (int i = 0; i < messages; ++i) {
        if (i == messages - window) {
            lap.restart();
            lapCpu = cpuMs();
        }
        const QString time = QStringLiteral("%1:%2:%3")
                                 .arg(9 + i / 3600 % 15, 2, 10, QLatin1Char('0'))
                                 .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(i % 60, 2, 10, QLatin1Char('0'));
        transcript.AppendHTML(QStringLiteral("[V123]") + time + QStringLiteral("<br>") +
                              QStringLiteral("访客消息 %1: 你好，请问价格是多少？").arg(i) +
                              QStringLiteral("<br>"));
        transcript.commander()->ScrollToEnd();
        // Each poll tick returns to the event loop, which paints the new line.
        QApplication::processEvents();
        if (i == window - 1) {
            first = lap.nsecsElapsed() / 1e6;
            firstCpu = cpuMs() - lapCpu;
        }
    }
    last = lap.nsecsElapsed() / 1e6;
    lastCpu = cpuMs() - lapCpu;
    const double appending = total.nsecsElapsed() / 1e6;

    QElapsedTimer read;
    read.start();
    const QString html = transcript.HTML();
    const double reading = read.nsecsElapsed() / 1e6;

    std::printf("transcript of %d visitor messages (append, scroll to end, paint)\n", messages);
    std::printf("                      wall          processor\n");
    std::printf("  first %d appends: %9.1f ms  %9.1f ms\n", window, first, firstCpu);
    std::printf("  last  %d appends: %9.1f ms  %9.1f ms  (%.2fx the first, processor time)\n", window, last,
                lastCpu, lastCpu / firstCpu);
    std::printf("  all %d appends:  %9.1f ms\n", messages, appending);
    std::printf("  HTML() at the end: %8.1f ms  (%lld characters)\n", reading,
                static_cast<long long>(html.size()));
    return 0;
}
