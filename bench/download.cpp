// The updater's downloader against curl: a 200 MB file from nginx on loopback,
// fetched by `curl -o` and by the downloader (bare, and by a pass of the wizard
// window: "下一步" pressed on a shown window, the manifest and the file fetched on
// its worker thread while the window shows the progress and the log, until the
// pass has ended) in the same run, alternating.
// Then the same file over HTTPS from the same nginx (a certificate authority
// made for the run with the openssl tool): `curl --cacert` against the bare
// downloader. Prints the throughput of each, the ratio to curl, and the peak
// memory the process gained during each download of ours.
//
//   download [megabytes] [runs]
#include "tests/support/NginxProcess.h"
#include "updater/Downloader.h"
#include "updater/UpdateWizard.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// Kilobytes from /proc/self/status ("VmHWM", "VmRSS").
long statusKb(const char *key) {
    // Reads a field in kilobytes from the process status file, with the key passed with its colon:
    // for the line "VmHWM:\t   20480 kB" it skips the key and one more character, trims, and keeps
    // the first word, 20480. Returns -1 when the file cannot be opened or the key is absent.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Writing "5" to clear_refs resets the peak resident size (VmHWM) to the current one, so a later
// VmHWM reading shows only the peak reached since this call.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// SHA-256 of the whole file, read through the device; each download is compared with the source by
// this hash rather than byte by byte.
QByteArray hashOf(const QString &path) {
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (f.open(QIODevice::ReadOnly))
        h.addData(&f);
    return h.result();
}

// Processor seconds (user + system) of this process or of its finished children.
double cpuSeconds(int who) {
    // RUSAGE_CHILDREN counts only children that have ended and been waited for, so curl's time is
    // read after waitForFinished. Example: user 1 s 250000 µs plus system 0 s 500000 µs gives 1.75
    // s.
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Upper middle for an even count: {3, 1, 2, 4} sorts to {1, 2, 3, 4}, and index 2 gives 3. Every
// vector passed here has one entry per run, and runs is at least 1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A non-numeric argument makes atoi return 0, which is raised to 1, so the file always has at
    // least 1 MiB.
    const int megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    QTemporaryDir served;
    QTemporaryDir local;
    const QString source = served.filePath(QStringLiteral("big.bin"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // One 1 MiB block is refilled for each megabyte from a generator with a fixed seed, so the
        // file has the same content on every run. fillRange takes a count of 32-bit words, so it
        // gets the byte size divided by 4.
        QByteArray block(1 << 20, Qt::Uninitialized);
        QRandomGenerator gen(42);
        for (int i = 0; i < megabytes; ++i) {
            gen.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    // Every download, over HTTP or HTTPS, must match this hash, or the program ends with 1.
    const QByteArray expected = hashOf(source);
    // A certificate authority and a certificate for "localhost".
    QTemporaryDir pki;
    const QString ca = pki.filePath(QStringLiteral("ca.pem"));
    const QString cert = pki.filePath(QStringLiteral("server.pem"));
    const QString key = pki.filePath(QStringLiteral("server.key"));
    {
        // Succeeds only when openssl finishes within 60 s with exit code 0. Its merged output is
        // never read.
        auto openssl = [](const QStringList &args) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        QFile ext(pki.filePath(QStringLiteral("ext")));
        if (!ext.open(QIODevice::WriteOnly))
            return 1;
        // The subjectAltName extension is what lets clients accept the certificate for
        // "localhost".
        ext.write("subjectAltName=DNS:localhost\n");
        ext.close();
        const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
        const QString caKey = pki.filePath(QStringLiteral("ca.key"));
        const QString csr = pki.filePath(QStringLiteral("server.csr"));
        // The order matters: a self-signed authority, then a key and a signing request for
        // localhost, then the authority signs that request with the extension file. The || stops
        // at the first failed step.
        if (!openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", caKey, "-out", ca,
                      "-days", "2", "-subj", "/CN=bench CA"}) ||
            !openssl({"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", key, "-out", csr, "-subj",
                      "/CN=localhost"}) ||
            !openssl({"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out", cert,
                      "-days", "2", "-extfile", ext.fileName()})) {
            std::fprintf(stderr, "openssl could not make the certificates\n");
            return 1;
        }
    }
    NginxProcess nginx(served.path(), NginxProcess::Tls{cert, key, {}});
    const QString url = nginx.baseUrl() + QStringLiteral("/big.bin");
    const double mb = megabytes;

    // An installation for the wizard: its manifest names the big file.
    const QString programDir = local.filePath(QStringLiteral("install"));
    QDir(local.path()).mkpath(QStringLiteral("install/update"));
    QDir(local.path()).mkpath(QStringLiteral("install/backup"));
    {
        QFile plov(programDir + QStringLiteral("/plov.ini"));
        QFile manifest(served.filePath(QStringLiteral("big.htm")));
        if (!plov.open(QIODevice::WriteOnly) || !manifest.open(QIODevice::WriteOnly))
            return 1;
        // The [update] entry points the wizard at the nginx base URL. big.htm, in the served
        // folder, is the manifest with a section for big.bin.
        plov.write(("[plov]\nSubSys=big\nexe=\n[update]\nbench=" + nginx.baseUrl() + "\n").toUtf8());
        manifest.write("[big.bin]\ndatetime=2030-01-01 00:00:00\n");
    }
    // The wizard pass writes into install/update. Its size and hash are checked at this path.
    const QString wizardOut = programDir + QStringLiteral("/update/big.bin");

    std::vector<double> curlRates, bareRates, viewRates, curlCpu, bareCpu, viewCpu;
    long bareGrowth = 0, viewGrowth = 0;
    // Each run downloads with curl first, then with the bare downloader, then through the wizard,
    // so a slow moment of the machine falls on all three alike.
    for (int run = 0; run < runs; ++run) {
        const QString curlOut = local.filePath(QStringLiteral("curl.bin"));
        QFile::remove(curlOut);
        QElapsedTimer t;
        // Children's time before curl starts. The difference after it ends is curl's processor
        // time alone.
        double cpu = cpuSeconds(RUSAGE_CHILDREN);
        t.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), curlOut, url});
        curl.waitForFinished(-1);
        curlRates.push_back(mb / (t.nsecsElapsed() / 1e9));
        curlCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu);

        // Both passes build and show the wizard, so the bare figure is taken with the same window
        // in memory. Only the second pass presses its button.
        for (int withView = 0; withView < 2; ++withView) {
            const QString out = withView ? wizardOut : local.filePath(QStringLiteral("ours.bin"));
            // Any copy left by an earlier run is removed before each download.
            Downloader::removeCopy(out);
            Downloader bare;
            UpdateContext context;
            context.programDir = programDir;
            UpdateWizard form(context);
            form.show();
            QApplication::processEvents();
            // Growth is the peak after the download minus the resident size just before it, so
            // memory already held by the process is not counted.
            resetPeak();
            const long before = statusKb("VmRSS:");
            cpu = cpuSeconds(RUSAGE_SELF);
            t.restart();
            bool ok = false;
            if (withView) {
                QEventLoop loop;
                QObject::connect(&form, &UpdateWizard::passFinished, &loop, &QEventLoop::quit);
                form.findChild<QPushButton *>(QStringLiteral("btn_next"))->click();
                loop.exec();
                // For the wizard, success is judged by size: 200 << 20 = 209715200 bytes for the
                // default file. The hash check follows.
                ok = QFileInfo(out).size() == (qint64(megabytes) << 20);
            } else {
                ok = bare.download(url, out);
            }
            // Megabytes over seconds: 200 MB in 0.5 s gives 400 MB/s.
            const double rate = mb / (t.nsecsElapsed() / 1e9);
            (withView ? viewCpu : bareCpu).push_back(cpuSeconds(RUSAGE_SELF) - cpu);
            const long growth = statusKb("VmHWM:") - before;
            if (!ok || hashOf(out) != expected) {
                std::fprintf(stderr, "download %s\n", ok ? "differs from the source" : "failed");
                return 1;
            }
            (withView ? viewRates : bareRates).push_back(rate);
            long &g = withView ? viewGrowth : bareGrowth;
            // The largest growth over all runs is reported, not the median.
            g = std::max(g, growth);
        }
    }
    // HTTPS: curl against the bare downloader.
    const QString tlsUrl = nginx.tlsBaseUrl() + QStringLiteral("/big.bin");
    std::vector<double> curlTlsRates, bareTlsRates;
    long bareTlsGrowth = 0;
    // Over HTTPS only curl and the bare downloader are timed, and no processor time is taken.
    for (int run = 0; run < runs; ++run) {
        const QString curlOut = local.filePath(QStringLiteral("curl.bin"));
        QFile::remove(curlOut);
        QElapsedTimer t;
        t.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--cacert"), ca,
                                            QStringLiteral("-o"), curlOut, tlsUrl});
        curl.waitForFinished(-1);
        curlTlsRates.push_back(mb / (t.nsecsElapsed() / 1e9));

        const QString out = local.filePath(QStringLiteral("ours.bin"));
        Downloader::removeCopy(out);
        Downloader bare;
        // The downloader is told to trust the authority made for this run, as curl is through
        // --cacert.
        bare.setCaFile(ca);
        resetPeak();
        const long before = statusKb("VmRSS:");
        t.restart();
        const bool ok = bare.download(tlsUrl, out);
        const double rate = mb / (t.nsecsElapsed() / 1e9);
        bareTlsGrowth = std::max(bareTlsGrowth, statusKb("VmHWM:") - before);
        if (!ok || hashOf(out) != expected) {
            std::fprintf(stderr, "HTTPS download %s\n", ok ? "differs from the source" : "failed");
            return 1;
        }
        bareTlsRates.push_back(rate);
    }

    const double c = median(curlRates), b = median(bareRates), v = median(viewRates);
    std::printf("file: %d MB from nginx on loopback, %d runs each, medians\n", megabytes, runs);
    const double cc = median(curlCpu), bc = median(bareCpu), vc = median(viewCpu);
    std::printf("                                  wall clock                processor time of the client\n");
    std::printf("curl -o:                          %8.1f MB/s              %6.2f s\n", c, cc);
    // A rate ratio above 1 means faster than curl. A processor-time ratio above 1 means more
    // processor time than curl used.
    std::printf("downloader, no window:            %8.1f MB/s (%.2fx curl)  %6.2f s (%.2fx curl)\n", b, b / c,
                bc, bc / cc);
    std::printf("pass of the wizard window:        %8.1f MB/s (%.2fx curl)  %6.2f s (%.2fx curl)\n", v, v / c,
                vc, vc / cc);
    std::printf("peak memory gained while downloading: %ld KiB (no window), %ld KiB (wizard window)\n",
                bareGrowth, viewGrowth);
    const double ct = median(curlTlsRates), bt = median(bareTlsRates);
    std::printf("HTTPS, curl --cacert:             %8.1f MB/s\n", ct);
    std::printf("HTTPS, downloader, no window:     %8.1f MB/s (%.2fx curl), peak memory gained %ld KiB\n", bt,
                bt / ct, bareTlsGrowth);
    return 0;
}
