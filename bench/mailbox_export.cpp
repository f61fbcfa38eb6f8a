// The mailbox export: 10,000 mailbox rows written to an .xlsx file through the
// page's export code, against libxlsxwriter writing the same cells straight from
// memory, in the same run. Each figure is the best of three runs.
//   mailbox_export [rows]
#include "console/data/DataModule.h"
#include "console/data/Statements.h"
#include "console/mailbox/MailboxExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Fifteen column titles, used both by the page export and as row 0 of the direct workbooks;
// direct() writes all of them whatever the listing's column count.
const QStringList Header = {"回复",   "留言编号", "访客ID",   "留言时间", "访客姓名",
                            "电话",   "邮件",     "留言主题", "留言内容", "IP",
                            "关键词", "浏览器",   "搜索引擎", "分辨率",   "所在区域"};

// Inserts the benchmark rows, each with 回复 set to '0', the same value main later binds as :a on
// the listing query.
void fill(DataModule &dm, int rows) {
    // All inserts go inside one transaction, so filling is not timed per commit and the row count
    // does not slow the setup much.
    dm.con.transaction();
    QSqlQuery q(dm.con);
    q.prepare(
        QStringLiteral("insert into 留言信箱(留言编号,访客ID,留言时间,访客姓名,电话,邮件,留言主题,留言内容,"
                       "ip,关键词,浏览器,搜索引擎,分辨率,所在区域,回复) values(:a,:a1,:a2,:a3,:a4,:a5,"
                       ":a6,:a7,:a8,:a9,:a10,:a11,:a12,:a13,'0')"));
    for (int r = 0; r < rows; ++r) {
        q.bindValue(QStringLiteral(":a"), QString::number(100000 + r));
        q.bindValue(QStringLiteral(":a1"), QStringLiteral("V%1").arg(r));
        // The day cycles through 01 to 28: r=27 gives 28, and r=28 wraps back to 01.
        q.bindValue(QStringLiteral(":a2"),
                    QStringLiteral("2024-01-%1").arg(1 + r % 28, 2, 10, QLatin1Char('0')));
        q.bindValue(QStringLiteral(":a3"), QStringLiteral("访客%1").arg(r));
        // The suffix is padded to four digits, so r=7 gives 0007, while r=12345 gives five digits.
        q.bindValue(QStringLiteral(":a4"), QStringLiteral("1380000%1").arg(r, 4, 10, QLatin1Char('0')));
        q.bindValue(QStringLiteral(":a5"), QStringLiteral("v%1@example.com").arg(r));
        q.bindValue(QStringLiteral(":a6"), QStringLiteral("咨询价格"));
        q.bindValue(QStringLiteral(":a7"), QStringLiteral("请问贵公司的产品价格是多少？第%1条留言。").arg(r));
        // The last two parts are r/256%256 and r%256, so r=300 gives 1 and 44, and the pattern
        // repeats every 65536 rows.
        q.bindValue(QStringLiteral(":a8"), QStringLiteral("10.0.%1.%2").arg(r / 256 % 256).arg(r % 256));
        q.bindValue(QStringLiteral(":a9"), QStringLiteral("在线客服"));
        q.bindValue(QStringLiteral(":a10"), QStringLiteral("Firefox"));
        q.bindValue(QStringLiteral(":a11"), QStringLiteral("百度"));
        q.bindValue(QStringLiteral(":a12"), QStringLiteral("1920*1080"));
        q.bindValue(QStringLiteral(":a13"), QStringLiteral("北京"));
        q.exec();
    }
    dm.con.commit();
}

// The same cells written by libxlsxwriter alone, from values held in memory.
bool direct(const std::vector<QVariant> &cells, int columns, const QString &path, bool constantMemory) {
    lxw_workbook_options options{};
    // In constant-memory mode libxlsxwriter flushes each row as it goes and needs rows written in
    // ascending order; the row-major loop below keeps that order.
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new_opt(name.constData(), &options);
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    for (int c = 0; c < Header.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), Header[c].toUtf8().constData(), nullptr);
    for (size_t i = 0; i < cells.size(); ++i) {
        const QVariant &v = cells[i];
        // Cells are held row-major, and row 0 holds the header, so with 15 columns i=16 lands at
        // row 2, column 1.
        const auto row = lxw_row_t(1 + i / columns);
        const auto col = lxw_col_t(i % columns);
        // Null values leave the cell blank rather than writing an empty string.
        if (v.isNull())
            continue;
        // Only Int and LongLong values become numeric cells; every other type is written as its
        // UTF-8 text.
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            worksheet_write_number(ws, row, col, v.toDouble(), nullptr);
        else
            worksheet_write_string(ws, row, col, v.toString().toUtf8().constData(), nullptr);
    }
    // The file is written out on close, so success is known only from this result.
    return workbook_close(wb) == LXW_NO_ERROR;
}

template <typename F> double best(F run) {
    // 1e9 seconds is a starting value that any real run undercuts, so the result is the fastest of
    // the three runs.
    double out = 1e9;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        out = std::min(out, double(t.nsecsElapsed()) / 1e9);
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // At least 100 rows are used; a non-numeric argument makes atoi return 0, which also yields
    // 100.
    const int rows = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10000;
    QTemporaryDir folder;
    QFile::copy(QStringLiteral(QORV_MDB), folder.filePath(QStringLiteral("qorv.mdb")));
    // The copy is given owner read and write permission, so it can be written even when the source
    // file is read-only.
    QFile::setPermissions(folder.filePath(QStringLiteral("qorv.mdb")), QFile::ReadOwner | QFile::WriteOwner);
    // The working directory becomes the folder holding the copy, and the scratch workbooks are
    // also written there.
    QDir::setCurrent(folder.path());

    DataModule dm;
    fill(dm, rows);
    dm.mailListing->SetSQL(statements::SelectMailByReplied);
    dm.mailListing->Bind(QStringLiteral(":a"), QStringLiteral("0"));
    dm.mailListing->Open();
    const QSqlQueryModel &listing = *dm.mailListing->model();
    const int columns = listing.columnCount();
    std::vector<QVariant> cells;
    // The listing is copied into memory before any timing, so the direct runs measure only
    // workbook writing, while the page export reads the model itself.
    cells.reserve(size_t(rows) * columns);
    for (int r = 0; r < listing.rowCount(); ++r)
        for (int c = 0; c < columns; ++c)
            cells.push_back(listing.data(listing.index(r, c), Qt::EditRole));

    const QString page = folder.filePath(QStringLiteral("page.xlsx"));
    const QString plain = folder.filePath(QStringLiteral("direct.xlsx"));
    const QString streamed = folder.filePath(QStringLiteral("direct-streamed.xlsx"));
    bool ok = true;
    // Each run ANDs its success into ok, so a single failed run out of nine makes main return 1.
    const double tPage =
        best([&] { ok &= mailbox::exportListing(listing, Header, page) == mailbox::ExportResult::Saved; });
    const double tPlain = best([&] { ok &= direct(cells, columns, plain, false); });
    const double tStreamed = best([&] { ok &= direct(cells, columns, streamed, true); });

    std::printf("%d mailbox rows x %d columns to .xlsx (best of 3)\n", listing.rowCount(), columns);
    std::printf("  page export (listing, scratch file, put in place): %8.3f s  %8.0f KiB\n", tPage,
                QFileInfo(page).size() / 1024.0);
    std::printf("  libxlsxwriter directly from memory                : %8.3f s  %8.0f KiB\n", tPlain,
                QFileInfo(plain).size() / 1024.0);
    std::printf("  libxlsxwriter directly, constant memory           : %8.3f s  %8.0f KiB\n", tStreamed,
                QFileInfo(streamed).size() / 1024.0);
    // The page-to-direct ratio is the figure compared with the 1.5x aim; the constant-memory ratio
    // on the next line is printed only for reference.
    std::printf("  ratio page / direct                               : %8.2fx (aim: within 1.5x)\n",
                tPage / tPlain);
    std::printf("  ratio page / direct, constant memory              : %8.2fx\n", tPage / tStreamed);
    return ok ? 0 : 1;
}
