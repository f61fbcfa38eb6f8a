// Storing fetched mailbox messages as the console does: one statement and one
// commit per row through the data module's addmsg query, against the same rows
// inside one transaction, in the same run. Prints rows per second and the ratio.
//   mailbox_insert [rows]
#include "console/data/DataModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

const QString MailInsert = QStringLiteral(
    "insert into "
    "留言信箱(留言编号,访客ID,留言时间,访客姓名,电话,邮件,留言主题,留言内容,ip,关键词,浏览器,搜索引擎,"
    "分辨率,所在区域,回复) values(\n:a,:a1,:a2,:a3,:a4,:a5,:a6,:a7,:a8,:a9,:a10,:a11,:a12,:a13,:a14)");

double insertRows(DataModule &dm, int rows, bool oneTransaction) {
    QElapsedTimer clock;
    clock.start();
    if (oneTransaction)
        dm.con.transaction();
    for (int r = 0; r < rows; ++r) {
        dm.mailInsert->Close();
        dm.mailInsert->SetSQL(MailInsert);
        dm.mailInsert->Bind(QStringLiteral(":a"), QString::number(r));
        for (int i = 1; i < 14; ++i)
            dm.mailInsert->Bind(QStringLiteral(":a%1").arg(i), QStringLiteral("字段%1-%2").arg(i).arg(r));
        dm.mailInsert->Bind(QStringLiteral(":a14"), QStringLiteral("0"));
        dm.mailInsert->ExecSQL();
    }
    if (oneTransaction)
        dm.con.commit();
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10000;
    QTemporaryDir folder;
    QFile::copy(QStringLiteral(QORV_MDB), folder.filePath(QStringLiteral("qorv.mdb")));
    QFile::setPermissions(folder.filePath(QStringLiteral("qorv.mdb")), QFile::ReadOwner | QFile::WriteOwner);
    QDir::setCurrent(folder.path());

    double single = 0, batched = 0;
    {
        DataModule dm;
        single = insertRows(dm, rows, false);
        batched = insertRows(dm, rows, true);
    }
    std::printf("%d mailbox rows into qorv.mdb\n", rows);
    std::printf("  one commit per row     : %8.3f s  %10.0f rows/s\n", single, rows / single);
    std::printf("  one transaction        : %8.3f s  %10.0f rows/s\n", batched, rows / batched);
    std::printf("  ratio single / batched : %8.2fx (aim: within 3x)\n", single / batched);
    return 0;
}
