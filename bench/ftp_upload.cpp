// Uploading a 1 MB file over loopback, as a file window does (ftpUpload: one
// libcurl transfer with its own connection and login), against curl's command
// line uploading the same file to the same server in the same run. Prints the
// median and best time of each and their ratio.
//
//   ftp_upload [runs]      (default 15)
#include "core/FtpUpload.h"
#include "tests/support/FtpServerProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double best(const std::vector<double> &v) {
    return *std::min_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    FtpServerProcess ftp;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    {
        QByteArray bytes(1024 * 1024, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) >> 3);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    FtpTarget target;
    target.host = QStringLiteral("127.0.0.1");
    target.port = ftp.port();
    target.folder = QStringLiteral("/user/files");
    const QString curlUrl = QStringLiteral("ftp://127.0.0.1:%1/%2Fuser/files/curl.bin").arg(ftp.port());

    std::vector<double> ours;
    std::vector<double> curl;
    std::vector<double> curlOwn; // curl's own figure for the transfer (time_total)
    for (int i = 0; i < runs; ++i) {
        // Alternating, so that a busy moment of the machine hits both alike.
        QElapsedTimer t;
        t.start();
        const FtpUploadResult r = ftpUpload(target, path, QStringLiteral("ours.bin"));
        ours.push_back(t.nsecsElapsed() / 1e6);
        if (!r.stored()) {
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(r.message));
            return 1;
        }

        QProcess p;
        t.restart();
        p.start(QStringLiteral("curl"),
                {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-u"),
                 QStringLiteral("anonymous:"), QStringLiteral("-w"), QStringLiteral("%{time_total}"),
                 QStringLiteral("-T"), path, curlUrl});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        curl.push_back(t.nsecsElapsed() / 1e6);
        curlOwn.push_back(p.readAllStandardOutput().trimmed().toDouble() * 1000.0);
    }
    if (QFile(ftp.filesDir() + QStringLiteral("/ours.bin")).size() != 1024 * 1024) {
        std::fprintf(stderr, "the server holds a file of the wrong size\n");
        return 1;
    }

    std::printf("1 MB upload over loopback, %d runs each\n", runs);
    std::printf("  ftpUpload  median %7.2f ms   best %7.2f ms\n", median(ours), best(ours));
    std::printf("  curl -T    median %7.2f ms   best %7.2f ms   (includes starting the curl process)\n",
                median(curl), best(curl));
    std::printf("  curl's own time_total  median %7.2f ms   best %7.2f ms   (the transfer alone)\n",
                median(curlOwn), best(curlOwn));
    std::printf("  ratio (median) against curl -T %.2f, against its transfer alone %.2f\n",
                median(ours) / median(curl), median(ours) / median(curlOwn));
    return 0;
}
