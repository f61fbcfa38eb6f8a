// The updater's downloader against curl: a 200 MB file from nginx on loopback,
// fetched by `curl -o` and by the downloader (bare, and the wizard's own with
// its progress label, gauge and log on a shown window) in the same run, alternating.
// Prints the throughput of each, the ratio to curl, and the peak memory the
// process gained during each download of ours.
//
//   download [megabytes] [runs]
#include "tests/support/NginxProcess.h"
#include "updater/Downloader.h"
#include "updater/UpdateWizard.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// Kilobytes from /proc/self/status ("VmHWM", "VmRSS").
long statusKb(const char *key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

QByteArray hashOf(const QString &path) {
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (f.open(QIODevice::ReadOnly))
        h.addData(&f);
    return h.result();
}

// Processor seconds (user + system) of this process or of its finished children.
double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    QTemporaryDir served;
    QTemporaryDir local;
    const QString source = served.filePath(QStringLiteral("big.bin"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        QRandomGenerator gen(42);
        for (int i = 0; i < megabytes; ++i) {
            gen.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    const QByteArray expected = hashOf(source);
    NginxProcess nginx(served.path());
    const QString url = nginx.baseUrl() + QStringLiteral("/big.bin");
    const double mb = megabytes;

    // The wizard's own downloader, with its log, label and gauge on a shown window.
    UpdateContext context;
    context.programDir = local.path();
    UpdateWizard form(context);
    form.show();

    std::vector<double> curlRates, bareRates, viewRates, curlCpu, bareCpu, viewCpu;
    long bareGrowth = 0, viewGrowth = 0;
    for (int run = 0; run < runs; ++run) {
        const QString curlOut = local.filePath(QStringLiteral("curl.bin"));
        QFile::remove(curlOut);
        QElapsedTimer t;
        double cpu = cpuSeconds(RUSAGE_CHILDREN);
        t.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), curlOut, url});
        curl.waitForFinished(-1);
        curlRates.push_back(mb / (t.nsecsElapsed() / 1e9));
        curlCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu);

        for (int withView = 0; withView < 2; ++withView) {
            const QString out = local.filePath(QStringLiteral("ours.bin"));
            QFile::remove(out);
            Downloader bare;
            Downloader &downloader = withView ? form.downloader() : bare;
            resetPeak();
            const long before = statusKb("VmRSS:");
            cpu = cpuSeconds(RUSAGE_SELF);
            t.restart();
            const bool ok = downloader.download(url, out);
            const double rate = mb / (t.nsecsElapsed() / 1e9);
            (withView ? viewCpu : bareCpu).push_back(cpuSeconds(RUSAGE_SELF) - cpu);
            const long growth = statusKb("VmHWM:") - before;
            if (!ok || hashOf(out) != expected) {
                std::fprintf(stderr, "download %s\n", ok ? "differs from the source" : "failed");
                return 1;
            }
            (withView ? viewRates : bareRates).push_back(rate);
            long &g = withView ? viewGrowth : bareGrowth;
            g = std::max(g, growth);
        }
    }
    const double c = median(curlRates), b = median(bareRates), v = median(viewRates);
    std::printf("file: %d MB from nginx on loopback, %d runs each, medians\n", megabytes, runs);
    const double cc = median(curlCpu), bc = median(bareCpu), vc = median(viewCpu);
    std::printf("                                  wall clock                processor time of the client\n");
    std::printf("curl -o:                          %8.1f MB/s              %6.2f s\n", c, cc);
    std::printf("downloader, no window:            %8.1f MB/s (%.2fx curl)  %6.2f s (%.2fx curl)\n", b, b / c,
                bc, bc / cc);
    std::printf("downloader of the wizard window:  %8.1f MB/s (%.2fx curl)  %6.2f s (%.2fx curl)\n", v, v / c,
                vc, vc / cc);
    std::printf("peak memory gained while downloading: %ld KiB (no window), %ld KiB (wizard window)\n",
                bareGrowth, viewGrowth);
    return 0;
}
