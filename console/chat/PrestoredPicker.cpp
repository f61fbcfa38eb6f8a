#include "console/chat/PrestoredPicker.h"

#include "console/chat/ChatWindow.h"
#include "console/chat/HtmlEdit.h"
#include "console/data/DataModule.h"
#include "console/data/Statements.h"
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

const PrestoredTable &PrestoredPicker::table(PrestoredKind kind) {
    static const PrestoredTable messages{"frm_ycxx",
                                         QStringLiteral("预存消息"),
                                         statements::SelectPrestoredMessages,
                                         QStringLiteral("消息标题"),
                                         150,
                                         QStringLiteral("内容"),
                                         200,
                                         QStringLiteral("内容"),
                                         QStringLiteral("您没有选择任何预存消息！")};
    static const PrestoredTable pages{"frm_ycwy",
                                      QStringLiteral("预存网页"),
                                      statements::SelectPrestoredPages,
                                      QStringLiteral("网址"),
                                      150,
                                      QStringLiteral("网页标题"),
                                      150,
                                      QStringLiteral("网址"),
                                      QStringLiteral("您没有选择任何预存网页！")};
    return kind == PrestoredKind::Messages ? messages : pages;
}

PrestoredPicker::PrestoredPicker(AppContext &context, ChatWindow &chat, PrestoredKind kind, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_ctx(context)
    , m_chat(chat)
    , m_table(table(kind)) {
    setObjectName(QLatin1String(m_table.windowName));
    setWindowTitle(m_table.caption);
    setModal(true);

    bsSkinDBGrid1 = new QTableView(this);
    bsSkinDBGrid1->setObjectName(QStringLiteral("bsSkinDBGrid1"));
    bsSkinDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bsSkinDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    bsSkinDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    bsSkinDBGrid1->verticalHeader()->setDefaultSectionSize(22);
    bsSkinDBGrid1->setWordWrap(false);
    if (m_ctx.dm) {
        ADOQuery1 = m_ctx.dm->newQuery(QStringLiteral("ADOQuery1"), this);
        bsSkinDBGrid1->setModel(ADOQuery1->model());
        // The grid's current row is the query's current record, both ways.
        connect(bsSkinDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) { ADOQuery1->SetCurrentRow(current.row()); });
    }
    // A double-click anywhere on the grid, its title row included.
    for (QWidget *w : {bsSkinDBGrid1->viewport(), bsSkinDBGrid1->horizontalHeader()->viewport(),
                       bsSkinDBGrid1->verticalHeader()->viewport()})
        w->installEventFilter(this);

    // The target slot's number: kept, never shown.
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setFixedSize(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    layout->addWidget(bsSkinDBGrid1);
    layout->addWidget(Label1);
    setFixedSize(m_table.firstWidth + m_table.secondWidth + 60, 260);
}

PrestoredPicker::~PrestoredPicker() = default;

void PrestoredPicker::showEvent(QShowEvent *event) {
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
    listItems();
}

void PrestoredPicker::listItems() {
    if (!ADOQuery1)
        return;
    // Opened afresh every time, so items just edited in the console show.
    try {
        ADOQuery1->Close();
        ADOQuery1->SetSQL(m_table.query);
        ADOQuery1->Open();
    } catch (const DataError &e) {
        reportError(e.message());
        return;
    }
    showColumns();
    if (ADOQuery1->CurrentRow() >= 0) {
        const int column = ADOQuery1->FieldNames().indexOf(m_table.firstColumn);
        bsSkinDBGrid1->setCurrentIndex(ADOQuery1->model()->index(ADOQuery1->CurrentRow(), qMax(0, column)));
    }
}

void PrestoredPicker::showColumns() {
    const QStringList fields = ADOQuery1->FieldNames();
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].compare(m_table.firstColumn, Qt::CaseInsensitive) == 0) {
            bsSkinDBGrid1->setColumnHidden(i, false);
            bsSkinDBGrid1->setColumnWidth(i, m_table.firstWidth);
        } else if (fields[i].compare(m_table.secondColumn, Qt::CaseInsensitive) == 0) {
            bsSkinDBGrid1->setColumnHidden(i, false);
            bsSkinDBGrid1->setColumnWidth(i, m_table.secondWidth);
        } else {
            bsSkinDBGrid1->setColumnHidden(i, true);
        }
    }
}

bool PrestoredPicker::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        insertChosenItem();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void PrestoredPicker::insertChosenItem() {
    if (!ADOQuery1 || !ADOQuery1->Active() || ADOQuery1->RecordCount() < 1 || ADOQuery1->CurrentRow() < 0) {
        m_ctx.prompter->info(this, m_table.nothingMessage);
        close();
        return;
    }
    bool ok = false;
    const int n = Label1->text().toInt(&ok);
    if (!ok || n < 1 || n > ChatWindow::SlotCount)
        return;
    QString value;
    try {
        value = ADOQuery1->FieldText(m_table.insertedColumn);
    } catch (const DataError &e) {
        reportError(e.message());
        return;
    }
    // Inserted as markup at the end of the input; the editor is neither
    // scrolled nor focused, and nothing is sent.
    m_chat.appendToInput(n, value);
    close();
}

void PrestoredPicker::reportError(const QString &text) {
    m_ctx.prompter->error(this, text);
}
