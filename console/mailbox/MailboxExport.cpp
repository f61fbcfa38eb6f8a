/*
 * Writes a model to an .xlsx file with libxlsxwriter in two stages. The workbook is first written
 * into a fresh scratch folder, then copied under the chosen name through QSaveFile, so a failure
 * at any step leaves an existing file as it was. writeCell maps each value's Qt type to a number,
 * boolean, date-time or string cell. exportListing walks the model row by row and reports progress
 * every ProgressStep rows. The scratch folder and its staged file are removed when the
 * QTemporaryDir goes out of scope.
 */
#include "console/mailbox/MailboxExport.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <memory>

namespace mailbox {

namespace {

// With 1000 rows, progress is called at 250, 500, 750 and 1000, then once more with 1000 after the
// loop.
constexpr int ProgressStep = 250;

// The unique_ptr frees the workbook on every early return. The successful path releases it to
// workbook_close, which frees it itself.
struct WorkbookFree {
    void operator()(lxw_workbook *wb) const { lxw_workbook_free(wb); }
};
using Workbook = std::unique_ptr<lxw_workbook, WorkbookFree>;

lxw_datetime toLxw(const QDateTime &t) {
    const QDate d = t.date();
    const QTime c = t.time();
    // Milliseconds become the fractional part of the seconds: a time of 12:00:07.250 gives a
    // seconds value of 7.25.
    return {d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second() + c.msec() / 1000.0};
}

// One cell with the value's own type; null values are skipped.
lxw_error writeCell(lxw_workbook *wb, lxw_worksheet *ws, lxw_format *&dateFormat, int row, int column,
                    const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return LXW_NO_ERROR;
    const auto r = lxw_row_t(row);
    const auto c = lxw_col_t(column);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return worksheet_write_number(ws, r, c, v.toDouble(), nullptr);
    case QMetaType::Bool:
        return worksheet_write_boolean(ws, r, c, v.toBool(), nullptr);
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        // The format is made on the first date or date-time cell and is reused for every later one
        // through the caller's pointer, which this function fills in.
        if (!dateFormat) {
            dateFormat = workbook_add_format(wb);
            format_set_num_format(dateFormat,
                                  v.typeId() == QMetaType::QDate ? "yyyy-mm-dd" : "yyyy-mm-dd hh:mm:ss");
        }
        lxw_datetime t = toLxw(v.toDateTime());
        return worksheet_write_datetime(ws, r, c, &t, dateFormat);
    }
    // Any other type, strings included, is written as its toString text in UTF-8.
    default: {
        const QByteArray text = v.toString().toUtf8();
        return worksheet_write_string(ws, r, c, text.constData(), nullptr);
    }
    }
}

// Puts the finished workbook under its name: the old file stays until the new
// one is complete.
bool place(const QString &staged, const QString &fileName) {
    if (fileName.isEmpty())
        return false;
    const QFileInfo target(fileName);
    // A folder, or an existing file that cannot be written, is refused before anything is opened
    // under that name.
    if (target.isDir() || (target.exists() && !target.isWritable()))
        return false;
    QFile in(staged);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // QSaveFile writes beside the target and replaces the target only on commit. An early return
    // without commit discards the partial copy.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            return false;
    }
    return out.commit();
}

} // namespace

QString workbookFilter() {
    return QStringLiteral("Excel 工作簿 (*.xlsx)");
}

QString workbookFileName(const QString &chosen) {
    const QString suffix = QStringLiteral(".xlsx");
    if (chosen.isEmpty() || QFileInfo(chosen).isDir() || chosen.endsWith(suffix, Qt::CaseInsensitive))
        return chosen;
    return chosen.endsWith(QLatin1Char('.')) ? chosen + suffix.mid(1) : chosen + suffix;
}

ExportResult exportListing(const QAbstractItemModel &listing, const QStringList &header,
                           const QString &fileName, const std::function<void(int, int)> &progress) {
    // The XXXXXX is filled in to make a folder with a unique name under the system temp path.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/qorx-export-XXXXXX"));
    if (!scratch.isValid())
        return ExportResult::NoWorkbook;
    const QString staged = scratch.filePath(QStringLiteral("mailbox.xlsx"));
    const QByteArray stagedName = QFile::encodeName(staged);
    // This is a named array because options.tmpdir points into it, and that pointer must stay
    // valid until the workbook is closed.
    QByteArray tmpdir = QFile::encodeName(scratch.path());

    // Rows are written in order, so the sheet streams through a temporary file
    // instead of being held in memory.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    Workbook wb(workbook_new_opt(stagedName.constData(), &options));
    if (!wb)
        return ExportResult::NoWorkbook;
    lxw_worksheet *ws = workbook_add_worksheet(wb.get(), nullptr);
    if (!ws)
        return ExportResult::NoWorkbook;

    // The header takes sheet row 0, so listing row r is written at row r + 1.
    for (int c = 0; c < header.size(); ++c) {
        const QByteArray text = header[c].toUtf8();
        if (worksheet_write_string(ws, 0, lxw_col_t(c), text.constData(), nullptr) != LXW_NO_ERROR)
            return ExportResult::SaveFailed;
    }

    lxw_format *dateFormat = nullptr;
    const int rows = listing.rowCount();
    const int columns = listing.columnCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // EditRole asks for the stored value with its own type rather than the display text,
            // which is what writeCell's type switch needs.
            const QVariant v = listing.data(listing.index(r, c), Qt::EditRole);
            if (writeCell(wb.get(), ws, dateFormat, r + 1, c, v) != LXW_NO_ERROR)
                return ExportResult::SaveFailed;
        }
        if (progress && (r + 1) % ProgressStep == 0)
            progress(r + 1, rows);
    }
    if (progress)
        progress(rows, rows);

    // workbook_close writes the file and frees the workbook, whatever it returns.
    const lxw_error closed = workbook_close(wb.release());
    if (closed != LXW_NO_ERROR)
        return ExportResult::SaveFailed;
    // Only a successfully closed workbook is placed. An empty file name fails here as SaveFailed,
    // after every row has already been written.
    return place(staged, fileName) ? ExportResult::Saved : ExportResult::SaveFailed;
}

} // namespace mailbox
