/*
 * Lets the agent pick a pre-stored message or page and insert it into one chat slot's input. Each
 * time the dialog is shown, it centres itself and lists the items afresh through the data module's
 * query. It then shows only the table's two named columns and selects the listing's current
 * record. Moving the grid's current row moves the listing's current record. A double-click
 * anywhere on the grid takes that record's value and appends it to the slot's input through
 * ChatWindow, then closes the dialog. Errors from the data layer are shown by the prompter, and
 * the dialog stays open.
 */
#include "console/chat/PrestoredPicker.h"

#include "console/chat/ChatWindow.h"
#include "console/chat/HtmlEdit.h"
#include "console/data/DataModule.h"
#include "console/session/AppContext.h"
#include "widgets/Prompter.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScreen>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

// Both tables are built once. Any kind other than Messages gets the page table.
const PrestoredTable &PrestoredPicker::table(PrestoredKind kind) {
    static const PrestoredTable messages{"frm_ycxx",
                                         QStringLiteral("预存消息"),
                                         QStringLiteral("消息标题"),
                                         150,
                                         QStringLiteral("内容"),
                                         200,
                                         QStringLiteral("您没有选择任何预存消息！")};
    static const PrestoredTable pages{"frm_ycwy",
                                      QStringLiteral("预存网页"),
                                      QStringLiteral("网址"),
                                      150,
                                      QStringLiteral("网页标题"),
                                      150,
                                      QStringLiteral("您没有选择任何预存网页！")};
    return kind == PrestoredKind::Messages ? messages : pages;
}

PrestoredPicker::PrestoredPicker(AppContext &context, ChatWindow &chat, PrestoredKind kind, int slot,
                                 QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_ctx(context)
    , m_chat(chat)
    , m_table(table(kind))
    , m_slot(slot) {
    setObjectName(QLatin1String(m_table.windowName));
    setWindowTitle(m_table.caption);
    setModal(true);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("bsSkinDBGrid1"));
    // Read-only, whole rows, one at a time: the current row is the record that gets inserted.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    m_grid->setWordWrap(false);
    // Without a data module, m_items stays empty. listItems then does nothing, and a double-click
    // only says that nothing was chosen.
    if (m_ctx.dm) {
        m_items.emplace(kind, m_ctx.dm->newQuery(QStringLiteral("ADOQuery1"), this));
        DataQuery *listing = m_items->listing();
        m_grid->setModel(listing->model());
        // The grid's current row is the listing's current record, both ways.
        connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [listing](const QModelIndex &current) { listing->SetCurrentRow(current.row()); });
    }
    // A double-click anywhere on the grid, its title row included.
    for (QWidget *w :
         {m_grid->viewport(), m_grid->horizontalHeader()->viewport(), m_grid->verticalHeader()->viewport()})
        w->installEventFilter(this);

    // The target slot's number: shown nowhere.
    auto *slotLabel = new QLabel(QString::number(m_slot), this);
    slotLabel->setObjectName(QStringLiteral("Label1"));
    slotLabel->setTextFormat(Qt::PlainText);
    // One pixel square: it is kept in the layout but cannot be seen.
    slotLabel->setFixedSize(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    layout->addWidget(m_grid);
    layout->addWidget(slotLabel);
    // The width follows the two column widths. For messages, 150 + 200 + 60 gives 410 by 260; for
    // pages, 150 + 150 + 60 gives 360.
    setFixedSize(m_table.firstWidth + m_table.secondWidth + 60, 260);
}

PrestoredPicker::~PrestoredPicker() = default;

void PrestoredPicker::showEvent(QShowEvent *event) {
    // Centred on its screen's available area before the base class shows it.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
    listItems();
}

void PrestoredPicker::listItems() {
    if (!m_items)
        return;
    // Listed afresh every time, so items just edited in the console show.
    try {
        m_items->list();
    } catch (const DataError &e) {
        reportError(e.message());
        return;
    }
    showColumns();
    const DataQuery *listing = m_items->listing();
    if (listing->CurrentRow() >= 0) {
        // indexOf gives -1 when the first column is absent, and qMax turns that into column 0.
        const int column = listing->FieldNames().indexOf(m_table.firstColumn);
        m_grid->setCurrentIndex(m_grid->model()->index(listing->CurrentRow(), qMax(0, column)));
    }
}

// Every field except the two named ones is hidden, and names are compared without regard to case.
void PrestoredPicker::showColumns() {
    const QStringList fields = m_items->listing()->FieldNames();
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].compare(m_table.firstColumn, Qt::CaseInsensitive) == 0) {
            m_grid->setColumnHidden(i, false);
            m_grid->setColumnWidth(i, m_table.firstWidth);
        } else if (fields[i].compare(m_table.secondColumn, Qt::CaseInsensitive) == 0) {
            m_grid->setColumnHidden(i, false);
            m_grid->setColumnWidth(i, m_table.secondWidth);
        } else {
            m_grid->setColumnHidden(i, true);
        }
    }
}

bool PrestoredPicker::eventFilter(QObject *watched, QEvent *event) {
    // Every double-click on a watched viewport is consumed and inserts; all other events go on as
    // usual.
    if (event->type() == QEvent::MouseButtonDblClick) {
        insertChosenItem();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void PrestoredPicker::insertChosenItem() {
    // With no data module or no current record, the agent is told and the dialog closes.
    if (!m_items || !m_items->hasCurrent()) {
        m_ctx.prompter->info(this, m_table.nothingMessage);
        close();
        return;
    }
    // A slot outside 1..SlotCount inserts nothing and leaves the dialog open.
    if (m_slot < 1 || m_slot > ChatWindow::SlotCount)
        return;
    QString value;
    try {
        // A DataError is reported, and the dialog stays open without inserting.
        value = m_items->valueToInsert();
    } catch (const DataError &e) {
        reportError(e.message());
        return;
    }
    // Inserted as markup at the end of the input; the editor is neither
    // scrolled nor focused, and nothing is sent.
    m_chat.appendToInput(m_slot, value);
    close();
}

void PrestoredPicker::reportError(const QString &text) {
    m_ctx.prompter->error(this, text);
}
