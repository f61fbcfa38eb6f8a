#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemModel;

namespace mailbox {

// The save dialog's file type.
QString workbookFilter();

// The name the workbook is saved under: the name chosen, with ".xlsx" added
// when it does not end in it (a trailing dot becomes the suffix's). An empty
// name, and the name of a folder, stay as they are: saving under them fails.
QString workbookFileName(const QString &chosen);

enum class ExportResult {
    Saved,
    NoWorkbook, // no workbook could be made at all
    SaveFailed, // writing the cells or saving the file failed (or no file name)
};

// Writes a workbook of one sheet: the header texts in row 1 from column 1, then
// one row per row of the listing with every column of the listing in its own
// order, each value with its own type (numbers as numbers, dates as dates,
// anything else as text); a null value leaves its cell empty. The workbook is
// built in a scratch folder and only a complete one is put under fileName,
// replacing a file there. progress(done, total) is called as rows are written.
ExportResult exportListing(const QAbstractItemModel &listing, const QStringList &header,
                           const QString &fileName,
                           const std::function<void(int done, int total)> &progress = {});

} // namespace mailbox
