/*
 * Shows the agent's two pre-stored tables, messages and web pages, each as a grid tab above and an
 * edit tab below, with every difference between the two sides read from the Sides table. Each side
 * drives a PrestoredItems over the data module's queries: showing a grid tab lists its table,
 * clicking a row chooses it and copies its title and content into the edit fields, and the add,
 * delete and edit buttons pass the side's index to one shared handler each. Data errors are caught
 * here and shown through the prompter, as are the outcome messages.
 */
#include "console/prestored/PrestoredPage.h"

#include "console/data/DataModule.h"
#include "console/data/FieldColumns.h"
#include "console/session/AppContext.h"
#include "widgets/Prompter.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A grid column: the listing field it shows and its width.
struct GridColumn {
    const char *field;
    int width;
};

struct EditField {
    const char *caption;
    const char *name;
    bool multiLine;
    bool isTitle; // else the content (text or address)
};

// Everything by which the two lists differ.
struct SideDef {
    const char *caption;     // upper tab and list entry
    const char *editCaption; // lower tab
    const char *sheetName;
    const char *gridName;
    const char *selectedName;
    GridColumn columns[3];
    EditField fields[2]; // first, second
    const char *hint;
    const char *addName, *deleteName, *editName;
    const char *emptyMessage, *addedMessage, *addFailedMessage;
};

// Entries are indexed by side, and the upper tabs, lower tabs and navigation rows are added in
// this order. For web pages the address comes first and the title is the multi-line field, which
// the isTitle flags record.
constexpr SideDef Sides[2] = {
    {"预存消息",
     "添加预存消息",
     "bsSkinTabSheet13",
     "bsSkinDBGrid10",
     "Label2",
     {{"消息标题", 250}, {"内容", 243}, {"类型", 80}},
     {{"消息标题：", "bsSkinEdit3", false, true}, {"内容：", "bsSkinMemo1", true, false}},
     "请输入消息标题和内容，然后点击“添加”按钮。",
     "bsSkinButton34",
     "bsSkinButton36",
     "bsSkinButton35",
     "消息标题或消息内容不能为空！",
     "预存消息成功！",
     "预存消息失败！"},
    {"预存网页",
     "添加预存网页",
     "bsSkinTabSheet14",
     "bsSkinDBGrid11",
     "Label3",
     {{"网址", 300}, {"网页标题", 150}, {"类型", 100}},
     {{"网        址：", "bsSkinEdit4", false, false}, {"网页标题：", "bsSkinMemo2", true, true}},
     "请输入网址和网页标题，然后点击“添加”按钮。",
     "bsSkinButton42",
     "bsSkinButton40",
     "bsSkinButton41",
     "网页标题或网址不能为空！",
     "预存网页成功！",
     "预存网页失败！"},
};

// Any side other than Messages maps to web pages.
PrestoredKind kindOf(int side) {
    return side == PrestoredPage::Messages ? PrestoredKind::Messages : PrestoredKind::Pages;
}

// The table's literals are UTF-8 text, read here into QString.
QString u(const char *text) {
    return QString::fromUtf8(text);
}

// Reads a line edit or a multi-line edit; any other widget, or none, gives an empty text.
QString textOf(const QWidget *w) {
    if (const auto *line = qobject_cast<const QLineEdit *>(w))
        return line->text();
    if (const auto *memo = qobject_cast<const QPlainTextEdit *>(w))
        return memo->toPlainText();
    return {};
}

void setTextOf(QWidget *w, const QString &text) {
    if (auto *line = qobject_cast<QLineEdit *>(w))
        line->setText(text);
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
        memo->setPlainText(text);
}

} // namespace

// A side gets its PrestoredItems only when the context has a data module; without one the grid has
// no source model and every action on that side returns at once.
PrestoredPage::PrestoredPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    m_upper = new QTabWidget(splitter);
    m_upper->setObjectName(QStringLiteral("prestoredLists"));
    m_lower = new QTabWidget(splitter);
    m_lower->setObjectName(QStringLiteral("prestoredEditTabs"));

    for (int s = 0; s < 2; ++s) {
        const SideDef &d = Sides[s];
        SideWidgets &w = m_sides[s];
        if (m_ctx.dm)
            w.items.emplace(kindOf(s), s == Messages ? m_ctx.dm->prestoredMessages : m_ctx.dm->prestoredPages,
                            s == Messages ? m_ctx.dm->prestoredMessageEdit : m_ctx.dm->prestoredPageEdit);
        DataQuery *listing = w.items ? w.items->listing() : nullptr;
        w.sheet = new QWidget;
        w.sheet->setObjectName(u(d.sheetName));
        // The page watches each sheet's show event so that a tab lists its table when it comes
        // into view.
        w.sheet->installEventFilter(this);
        auto *sheetLayout = new QVBoxLayout(w.sheet);
        sheetLayout->setContentsMargins(0, 0, 0, 0);
        w.grid = new QTableView(w.sheet);
        w.grid->setObjectName(u(d.gridName));
        QList<FieldColumnsModel::Column> columns;
        for (const GridColumn &c : d.columns)
            columns.append({u(c.field), QString(), c.width, Qt::AlignCenter});
        auto *model = new FieldColumnsModel(columns, this);
        if (listing)
            model->setSourceModel(listing->model());
        model->attach(w.grid, listing);
        // The click moves the listing's cursor to the clicked row first, so chooseCurrent and the
        // field reads in cellClick take that row.
        connect(w.grid, &QTableView::clicked, this, [this, s](const QModelIndex &cell) {
            if (m_sides[s].items)
                m_sides[s].items->listing()->SetCurrentRow(cell.row());
            cellClick(s);
        });
        sheetLayout->addWidget(w.grid);
        m_upper->addTab(w.sheet, u(d.caption));

        m_lower->addTab(buildEditTab(s), u(d.editCaption));

        // Parented to the page and never shown; it holds the chosen 编号 as plain text.
        w.chosenNumber = new QLabel(this);
        w.chosenNumber->setObjectName(u(d.selectedName));
        w.chosenNumber->setTextFormat(Qt::PlainText);
        w.chosenNumber->hide();
    }
    splitter->addWidget(m_upper);
    splitter->addWidget(m_lower);
    // The lists get three parts of the height, the edit tabs two.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter);
}

QWidget *PrestoredPage::buildEditTab(int side) {
    const SideDef &d = Sides[side];
    SideWidgets &w = m_sides[side];
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    auto *hint = new QLabel(u(d.hint), tab);
    hint->setTextFormat(Qt::PlainText);
    layout->addWidget(hint);
    auto *form = new QGridLayout;
    // Each field lands in titleField or contentField by its isTitle flag, not by its position, so
    // on the web page side the first field, the address, is the content.
    for (int i = 0; i < 2; ++i) {
        const EditField &f = d.fields[i];
        auto *caption = new QLabel(u(f.caption), tab);
        caption->setTextFormat(Qt::PlainText);
        QWidget *field = nullptr;
        if (f.multiLine)
            field = new QPlainTextEdit(tab);
        else
            field = new QLineEdit(tab);
        field->setObjectName(u(f.name));
        form->addWidget(caption, i, 0, f.multiLine ? Qt::AlignRight | Qt::AlignTop : Qt::AlignRight);
        form->addWidget(field, i, 1);
        (f.isTitle ? w.titleField : w.contentField) = field;
    }
    layout->addLayout(form, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Each button calls add, remove or edit with this side's index through a member pointer, so
    // both sides share one handler per action.
    const struct {
        const char *text;
        const char *name;
        void (PrestoredPage::*op)(int);
    } actions[] = {{"添加", d.addName, &PrestoredPage::add},
                   {"删除", d.deleteName, &PrestoredPage::remove},
                   {"修改", d.editName, &PrestoredPage::edit}};
    for (const auto &a : actions) {
        auto *b = new QPushButton(u(a.text), tab);
        b->setObjectName(u(a.name));
        const auto op = a.op;
        connect(b, &QPushButton::clicked, this, [this, op, side] { (this->*op)(side); });
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    return tab;
}

// The list rows follow the order of Sides; clicking a row brings that side's upper tab forward.
void PrestoredPage::buildNavigation(QWidget *tab) {
    auto *layout = new QVBoxLayout(tab);
    auto *group = new QWidget(tab);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->addWidget(new QLabel(QStringLiteral("分类预存"), group));
    m_tableChoice = new QListWidget(group);
    m_tableChoice->setObjectName(QStringLiteral("bsSkinListBox4"));
    m_tableChoice->addItems({u(Sides[Messages].caption), u(Sides[WebPages].caption)});
    connect(m_tableChoice, &QListWidget::itemClicked, this, &PrestoredPage::showChosenTable);
    groupLayout->addWidget(m_tableChoice);
    layout->addWidget(group, 1);
}

bool PrestoredPage::eventFilter(QObject *watched, QEvent *event) {
    // A list is opened afresh whenever its tab comes into view, but not when
    // the window comes back from the task bar.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        if (watched == m_sides[Messages].sheet)
            listMessages();
        else if (watched == m_sides[WebPages].sheet)
            listPages();
    }
    return QWidget::eventFilter(watched, event);
}

// Rows other than the two sides, such as -1 when nothing is selected or no list was built, change
// nothing.
void PrestoredPage::showChosenTable() {
    const int row = m_tableChoice ? m_tableChoice->currentRow() : -1;
    if (row == Messages || row == WebPages)
        m_upper->setCurrentIndex(row);
}

void PrestoredPage::listMessages() {
    showList(Messages);
}
void PrestoredPage::listPages() {
    showList(WebPages);
}
void PrestoredPage::selectMessage() {
    cellClick(Messages);
}
void PrestoredPage::selectPage() {
    cellClick(WebPages);
}
void PrestoredPage::addMessage() {
    add(Messages);
}
void PrestoredPage::addPage() {
    add(WebPages);
}
void PrestoredPage::editMessage() {
    edit(Messages);
}
void PrestoredPage::editPage() {
    edit(WebPages);
}
void PrestoredPage::deleteMessage() {
    remove(Messages);
}
void PrestoredPage::deletePage() {
    remove(WebPages);
}

void PrestoredPage::reportError(const QString &text) {
    m_ctx.prompter->error(this, text);
}

QString PrestoredPage::titleText(int side) const {
    return textOf(m_sides[side].titleField);
}

QString PrestoredPage::contentText(int side) const {
    return textOf(m_sides[side].contentField);
}

void PrestoredPage::setTexts(int side, const QString &title, const QString &content) {
    setTextOf(m_sides[side].titleField, title);
    setTextOf(m_sides[side].contentField, content);
}

// The lower tab follows the listed side even when the side has no items; a listing error is
// reported, not thrown.
void PrestoredPage::showList(int side) {
    m_lower->setCurrentIndex(side);
    if (!m_sides[side].items)
        return;
    try {
        m_sides[side].items->list();
    } catch (const DataError &e) {
        reportError(e.message());
    }
}

// With nothing listed chooseCurrent is false and the edit fields keep what they held.
void PrestoredPage::cellClick(int side) {
    SideWidgets &w = m_sides[side];
    if (!w.items)
        return;
    const PrestoredKind kind = kindOf(side);
    try {
        if (!w.items->chooseCurrent())
            return;
        setTexts(side, w.items->text(PrestoredItems::titleColumn(kind)),
                 w.items->text(PrestoredItems::contentColumn(kind)));
        w.chosenNumber->setText(w.items->chosenNumber());
    } catch (const DataError &e) {
        reportError(e.message());
    }
}

void PrestoredPage::add(int side) {
    const SideDef &d = Sides[side];
    SideWidgets &w = m_sides[side];
    if (!w.items)
        return;
    PrestoredItems::Outcome outcome = PrestoredItems::Outcome::Failed;
    try {
        // A DataError here comes from the title test, which PrestoredItems::add does not catch.
        outcome = w.items->add(titleText(side), contentText(side));
    } catch (const DataError &e) {
        reportError(e.message());
        return;
    }
    switch (outcome) {
    case PrestoredItems::Outcome::Refused:
        m_ctx.prompter->info(this, u(d.emptyMessage));
        return;
    case PrestoredItems::Outcome::TitleTaken:
        // The list keeps showing the rows with that title.
        m_ctx.prompter->info(this, QStringLiteral("该信息标题已经存在！"));
        return;
    case PrestoredItems::Outcome::Done:
        break;
    // Failed and NoSelection both end here with the side's failure message.
    default:
        m_ctx.prompter->info(this, u(d.addFailedMessage));
        return;
    }
    // After the insert the listing still holds the insert statement, so the table is listed again
    // before the success message.
    setTexts(side, QString(), QString());
    try {
        w.items->list();
    } catch (const DataError &e) {
        reportError(e.message());
        return;
    }
    m_ctx.prompter->info(this, u(d.addedMessage));
}

void PrestoredPage::edit(int side) {
    SideWidgets &w = m_sides[side];
    if (!w.items)
        return;
    // PrestoredItems::edit catches its own DataError; any outcome other than Done or Failed falls
    // to the prompt asking for a choice.
    switch (w.items->edit(titleText(side), contentText(side))) {
    case PrestoredItems::Outcome::Done:
        setTexts(side, QString(), QString());
        w.chosenNumber->clear();
        m_ctx.prompter->info(this, QStringLiteral("预存修改成功！"));
        return;
    case PrestoredItems::Outcome::Failed:
        m_ctx.prompter->info(this, QStringLiteral("预存修改失败！"));
        return;
    default:
        m_ctx.prompter->info(this, QStringLiteral("请选择您要修改的消息!"));
        return;
    }
}

// Deletes the listing's current row, which the last grid click set; with nothing listed it ends
// without a message.
void PrestoredPage::remove(int side) {
    SideWidgets &w = m_sides[side];
    if (!w.items)
        return;
    try {
        if (w.items->removeCurrent() != PrestoredItems::Outcome::Done)
            return;
    } catch (const DataError &e) {
        reportError(e.message());
        return;
    }
    // Fields and chosen number are cleared only after both the delete and the relisting succeeded.
    setTexts(side, QString(), QString());
    w.chosenNumber->clear();
    m_ctx.prompter->info(this, QStringLiteral("删除成功！"));
}
