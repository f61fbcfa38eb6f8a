/*
 * Builds the mailbox page: a grid over the listing, a detail pane for the chosen message, reply
 * and delete buttons, and date-range and export controls on a separate navigation tab. Each user
 * action goes to Mailbox and then ends in showChoice. showChoice moves the grid's current row onto
 * the choice and refills the detail fields, clearing them all when a column is missing. Key moves
 * and left clicks on the grid both go through chooseRow. New messages from MailboxRefresh reopen
 * the unreplied view with the choice kept. Data errors are caught here and shown through the
 * prompter.
 */
#include "console/mailbox/MailboxPage.h"

#include "console/data/DataModule.h"
#include "console/data/FieldColumns.h"
#include "console/mailbox/MailboxExport.h"
#include "console/mailbox/MailboxRefresh.h"
#include "console/session/AppContext.h"
#include "core/Clock.h"
#include "widgets/Prompter.h"
#include "widgets/WidgetHelpers.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <functional>

namespace {

const QString DateFormat = QStringLiteral("yyyy-MM-dd");
// A date field at this date is empty.
const QDate NoDate(1900, 1, 1);

// Every column is centred except the last, whose alignment is reset to left after the loop;
// out.last() relies on the fixed table not being empty.
QList<FieldColumnsModel::Column> gridColumns() {
    struct Def {
        const char *field;
        const char *title;
        int width;
    };
    constexpr Def defs[] = {
        {"回复", "回复状态", 80}, {"留言编号", "", 100}, {"访客ID", "", 100},  {"留言时间", "", 100},
        {"访客姓名", "", 150},    {"电话", "", 150},     {"邮件", "", 80},     {"留言主题", "", 80},
        {"留言内容", "", 80},     {"IP", "", 80},        {"关键词", "", 80},   {"浏览器", "", 80},
        {"搜索引擎", "", 150},    {"分辨率", "", 80},    {"所在区域", "", -1},
    };
    QList<FieldColumnsModel::Column> out;
    for (const Def &d : defs)
        out.append({QString::fromUtf8(d.field), QString::fromUtf8(d.title), d.width, Qt::AlignCenter});
    out.last().alignment = Qt::AlignLeft;
    return out;
}

// The detail pane: caption, the listing's column, the field's name.
struct Detail {
    const char *caption;
    const char *column;
    const char *name;
};
// The order matters: showChoice fills m_detailFields by the same index, and the constructor puts
// the first half in the left pair of grid columns and the rest in the right pair.
constexpr Detail Details[] = {
    {"姓名：", "访客姓名", "mailName"},
    {"电话号码：", "电话", "mailPhone"},
    {"邮件：", "邮件", "mailEmail"},
    {"所在地区：", "所在区域", "mailRegion"},
    {"访客ID：", "访客ID", "mailVisitorId"},
    {"关键词：", "关键词", "mailKeyword"},
    {"时间：", "留言时间", "mailTime"},
    {"浏  览  器：", "浏览器", "mailBrowser"},
    {"分辨率：", "分辨率", "mailResolution"},
    {"搜索引擎：", "搜索引擎", "mailEngine"},
    {"IP：", "IP", "mailIp"},
    {"主题：", "留言主题", "mailSubject"},
};
constexpr Detail ContentDetail = {"内容：", "留言内容", "mailContent"};

// The mailbox grid: a move of its cursor with the keys is the agent's choice.
class MailGrid final : public QTableView {
public:
    MailGrid(std::function<void(int row)> moved, QWidget *parent)
        : QTableView(parent)
        , m_moved(std::move(moved)) {}

protected:
    void keyPressEvent(QKeyEvent *event) override {
        // The rows before and after the base handling are compared, so only a key that moves the
        // cursor to a different row makes a choice; an arrow key at the top or bottom edge makes
        // none.
        const int before = currentIndex().row();
        QTableView::keyPressEvent(event);
        const int row = currentIndex().row();
        if (row >= 0 && row != before)
            m_moved(row);
    }

private:
    std::function<void(int row)> m_moved;
};

std::optional<QDate> dateOf(const QDateEdit *edit) {
    // NoDate is the edit's minimum and is shown blank. A date set back to it counts as no day, and
    // listByDate then refuses the range.
    if (!edit || !edit->date().isValid() || edit->date() == NoDate)
        return std::nullopt;
    return edit->date();
}

} // namespace

MailboxPage::MailboxPage(AppContext &context, ServiceChannel<ChatServicePort> &leftMessages, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_mailbox(context.dm)
    , m_columns(new FieldColumnsModel(gridColumns(), this)) {
    // 回复状态 in words.
    m_columns->showInWords(0, {{QStringLiteral("0"), QStringLiteral("未回复")},
                               {QStringLiteral("1"), QStringLiteral("已回复")}});
    // Without a data module there is no refresh object, so startRefresh and showEvent do nothing
    // and no new messages arrive.
    if (m_ctx.dm) {
        m_refresh = new MailboxRefresh(m_ctx.session, leftMessages, m_ctx.dm->mailInsert, this);
        connect(m_refresh, &MailboxRefresh::newMessages, this, &MailboxPage::showNewMessages);
        connect(m_refresh, &MailboxRefresh::unseenChanged, this, &MailboxPage::unseenChanged);
        connect(m_refresh, &MailboxRefresh::fetchFailed, this, &MailboxPage::statusNotice);
        // A successful fetch after failures sends an empty notice, which clears the earlier
        // failure text.
        connect(m_refresh, &MailboxRefresh::fetchRecovered, this, [this] { Q_EMIT statusNotice(QString()); });
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical, this);

    // Key moves on the grid reach the same chooseRow as clicks, so both prompt and refill the pane
    // in the same way.
    m_grid = new MailGrid([this](int row) { chooseRow(row); }, splitter);
    m_grid->setObjectName(QStringLiteral("bsSkinDBGrid4"));
    if (m_ctx.dm)
        m_columns->setSourceModel(m_ctx.dm->mailListingSource);
    m_columns->attach(m_grid, m_mailbox.listing());
    // The filter sits on the viewport because that widget receives the mouse releases over the
    // cells.
    m_grid->viewport()->installEventFilter(this);

    auto *lower = new QTabWidget(splitter);
    lower->setObjectName(QStringLiteral("mailLowerTabs"));
    auto *contentTab = new QWidget;
    auto *row = new QHBoxLayout(contentTab);
    auto *pane = new QGridLayout;
    // With 12 details, half is 6. Items 0 to 5 go to grid columns 0 and 1, items 6 to 11 to
    // columns 2 and 3, and the content box takes row 6 across columns 1 to 3.
    const int half = (int(std::size(Details)) + 1) / 2;
    for (int i = 0; i < int(std::size(Details)); ++i) {
        const Detail &d = Details[i];
        const int column = i < half ? 0 : 2;
        const int line = i < half ? i : i - half;
        pane->addWidget(plainLabel(QString::fromUtf8(d.caption), contentTab), line, column, Qt::AlignRight);
        auto *field = new QLineEdit(contentTab);
        field->setObjectName(QLatin1String(d.name));
        field->setReadOnly(true);
        pane->addWidget(field, line, column + 1);
        m_detailFields << field;
    }
    pane->addWidget(plainLabel(QString::fromUtf8(ContentDetail.caption), contentTab), half, 0,
                    Qt::AlignRight | Qt::AlignTop);
    m_content = new QPlainTextEdit(contentTab);
    m_content->setObjectName(QLatin1String(ContentDetail.name));
    m_content->setReadOnly(true);
    m_content->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_content->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->addWidget(m_content, half, 1, 1, 3);
    row->addLayout(pane, 1);

    auto *buttons = new QVBoxLayout;
    auto *reply = new QPushButton(QStringLiteral("回复"), contentTab);
    reply->setObjectName(QStringLiteral("bsSkinButton2"));
    connect(reply, &QPushButton::clicked, this, &MailboxPage::markReplied);
    auto *remove = new QPushButton(QStringLiteral("删除"), contentTab);
    remove->setObjectName(QStringLiteral("bsSkinButton1"));
    connect(remove, &QPushButton::clicked, this, &MailboxPage::deleteMail);
    buttons->addWidget(reply);
    buttons->addWidget(remove);
    buttons->addStretch();
    row->addLayout(buttons);
    lower->addTab(contentTab, QStringLiteral("留言内容"));
    lower->addTab(new QWidget, QStringLiteral("对话记录"));
    lower->setTabVisible(1, false);

    splitter->addWidget(m_grid);
    splitter->addWidget(lower);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter);

    // The number of the message last clicked.
    m_chosenNumber = new QLabel(this);
    m_chosenNumber->setObjectName(QStringLiteral("Label4"));
    m_chosenNumber->setTextFormat(Qt::PlainText);
    // The label stays hidden; showChosenNumber still keeps its text equal to the chosen number.
    m_chosenNumber->hide();
}

void MailboxPage::buildNavigation(QWidget *tab) {
    auto *layout = new QVBoxLayout(tab);
    auto *website = new QCheckBox(QStringLiteral("网站留言"), tab);
    website->setChecked(true);
    layout->addWidget(website);
    layout->addWidget(plainLabel(QStringLiteral("留言查询起止日期："), tab));
    // Without a clock both date edits start at NoDate, which is shown blank and counts as no day.
    const QDate today = m_ctx.clock ? m_ctx.clock->now().date() : QDate();
    auto dateRow = [&](const QString &caption, const char *name) {
        auto *line = new QHBoxLayout;
        line->addWidget(plainLabel(caption, tab));
        auto *edit = new QDateEdit(tab);
        edit->setObjectName(QLatin1String(name));
        edit->setDisplayFormat(DateFormat);
        edit->setCalendarPopup(true);
        // The minimum date, together with a blank special text, makes NoDate show as an empty
        // field.
        edit->setMinimumDate(NoDate);
        edit->setSpecialValueText(QStringLiteral(" "));
        edit->setDate(today.isValid() ? today : NoDate);
        line->addWidget(edit, 1);
        layout->addLayout(line);
        return edit;
    };
    m_firstDate = dateRow(QStringLiteral("由"), "bsSkinDateEdit1");
    m_lastDate = dateRow(QStringLiteral("至"), "bsSkinDateEdit2");
    auto *submit = new QPushButton(QStringLiteral("提交"), tab);
    submit->setObjectName(QStringLiteral("bsSkinButton7"));
    connect(submit, &QPushButton::clicked, this, &MailboxPage::listByDate);
    auto *exportButton = new QPushButton(QStringLiteral("导出为Excel"), tab);
    exportButton->setObjectName(QStringLiteral("bsSkinButton11"));
    connect(exportButton, &QPushButton::clicked, this, &MailboxPage::exportToExcel);
    layout->addWidget(submit);
    layout->addWidget(exportButton);
    layout->addStretch();
}

void MailboxPage::showUnrepliedView() {
    m_mailbox.showUnreplied();
    showChoice();
}

// A positive count is added to the caption, so 3 gives 留言信箱 (3). Zero or less gives the plain
// caption.
QString MailboxPage::tabCaption(int unseen) {
    return unseen > 0 ? QStringLiteral("留言信箱 (%1)").arg(unseen) : QStringLiteral("留言信箱");
}

void MailboxPage::startRefresh() {
    if (m_refresh)
        m_refresh->start();
}

void MailboxPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Opening the mailbox looks for new messages, and the agent sees the list.
    if (!m_refresh || event->spontaneous())
        return;
    m_refresh->markSeen();
    m_refresh->fetch();
}

void MailboxPage::showNewMessages() {
    // The unreplied view lists them at once, the choice kept; a view by date
    // stays as the agent asked for it.
    try {
        m_mailbox.showFetched();
    } catch (const DataError &) {
        // The listing shows them when it is next opened.
    }
    showChoice();
    // Messages are counted as seen only while the page is visible; otherwise the unseen count
    // keeps growing for the tab caption.
    if (isVisible())
        m_refresh->markSeen();
}

void MailboxPage::clearDetails() {
    for (QLineEdit *f : std::as_const(m_detailFields))
        f->clear();
    m_content->clear();
}

void MailboxPage::showChosenNumber() {
    m_chosenNumber->setText(m_mailbox.chosenNumber());
}

void MailboxPage::showChoice() {
    const int row = m_mailbox.chosenRow();
    // The grid's highlight follows the choice. When the chosen message is not listed, the
    // selection is cleared so that no other row looks chosen.
    if (row >= 0)
        m_grid->setCurrentIndex(m_grid->model()->index(row, 0));
    else
        m_grid->selectionModel()->clear();
    showChosenNumber();
    // When nothing is chosen, text returns empty strings and the pane blanks. When a column is
    // missing, text throws and every field is cleared together, so a half-filled pane is never
    // left showing.
    try {
        for (int i = 0; i < int(std::size(Details)); ++i)
            m_detailFields[i]->setText(m_mailbox.text(QString::fromUtf8(Details[i].column)));
        m_content->setPlainText(m_mailbox.text(QString::fromUtf8(ContentDetail.column)));
    } catch (const DataError &e) {
        clearDetails();
        reportError(e.message());
    }
}

void MailboxPage::chooseRow(int row) {
    try {
        // A refused row, such as -1 from a click on an empty grid, keeps the previous choice and
        // prompts the agent to choose a message.
        if (!m_mailbox.chooseRow(row))
            m_ctx.prompter->info(this, QStringLiteral("请选择要回复的留言!"));
    } catch (const DataError &e) {
        reportError(e.message());
    }
    showChoice();
}

void MailboxPage::reportError(const QString &text) {
    m_ctx.prompter->error(this, text);
}

bool MailboxPage::eventFilter(QObject *watched, QEvent *event) {
    // A click on a cell chooses its row; a click on an empty grid still asks for
    // a message to be chosen; any other click leaves the highlight on the choice.
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QModelIndex cell = m_grid->indexAt(mouse->position().toPoint());
            // With rows listed, a click off the cells only puts the highlight back on the choice.
            // With no rows, it passes row -1 to chooseRow, so the agent is prompted.
            if (cell.isValid() || !m_mailbox.hasRows())
                chooseRow(cell.row());
            else
                showChoice();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MailboxPage::showSelectedMail() {
    // Without a listing this passes -1, which chooseRow refuses with a prompt.
    chooseRow(m_mailbox.listing() ? m_mailbox.listing()->CurrentRow() : -1);
}

void MailboxPage::markReplied() {
    switch (m_mailbox.markReplied()) {
    case Mailbox::Outcome::NoSelection:
        m_ctx.prompter->info(this, QStringLiteral("请选择要回复的留言!"));
        break;
    case Mailbox::Outcome::Done:
        // The choice stays, although the unreplied view no longer lists it.
        showChoice();
        // In both cases the details are emptied after showChoice has moved the highlight.
        clearDetails();
        m_ctx.prompter->info(this, QStringLiteral("回复留言成功!"));
        break;
    case Mailbox::Outcome::Failed:
        showChoice();
        clearDetails();
        m_ctx.prompter->info(this, QStringLiteral("回复留言失败!"));
        break;
    }
}

void MailboxPage::deleteMail() {
    // The outcome starts as Failed because a DataError thrown while reopening the view leaves it
    // unassigned, and that case is then reported as a failed delete.
    Mailbox::Outcome outcome = Mailbox::Outcome::Failed;
    std::optional<QString> listingError;
    try {
        outcome = m_mailbox.deleteChosen();
    } catch (const DataError &e) {
        listingError = e.message();
    }
    // NoSelection returns before showChoice, so the page stays as it was.
    if (outcome == Mailbox::Outcome::NoSelection) {
        m_ctx.prompter->info(this, QStringLiteral("请选择要删除的留言!"));
        return;
    }
    showChoice();
    if (listingError)
        reportError(*listingError);
    m_ctx.prompter->info(this, outcome == Mailbox::Outcome::Done ? QStringLiteral("删除留言成功!")
                                                                 : QStringLiteral("删除留言失败!"));
}

void MailboxPage::listByDate() {
    try {
        // dateOf turns a blank or invalid edit into no day, which Mailbox refuses before touching
        // the listing.
        switch (m_mailbox.listByDate(dateOf(m_firstDate), dateOf(m_lastDate))) {
        case Mailbox::DateView::Refused:
            m_ctx.prompter->info(this, QStringLiteral("起始日期不能大于终止日期,或日期不能为空！"));
            break;
        case Mailbox::DateView::Empty:
            showChoice();
            m_ctx.prompter->info(this, QStringLiteral("该日期范围内没有留言!"));
            break;
        case Mailbox::DateView::Listed:
            showChoice();
            break;
        }
    } catch (const DataError &e) {
        // showChoice still runs after an error, so the grid and pane match whatever the listing
        // now holds.
        showChoice();
        reportError(e.message());
    }
}

void MailboxPage::exportToExcel() {
    // With nothing listed there is nothing to export, so no file dialog is opened.
    if (!m_mailbox.hasRows()) {
        m_ctx.prompter->info(this, QStringLiteral("请选择要导出留言信息!"));
        return;
    }
    // A cancelled dialog leaves the name empty; the export then fails at saving.
    const QString fileName = mailbox::workbookFileName(
        m_ctx.prompter->saveFile(this, QString(), QString(), mailbox::workbookFilter()));

    // Shown only when the export takes longer than a moment.
    QProgressDialog progress(QStringLiteral("正在导出留言..."), QString(), 0, m_mailbox.rowCount(), this);
    // The empty cancel text means the dialog has no cancel button, so an export always runs to its
    // end.
    progress.setObjectName(QStringLiteral("mailExportProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(700);
    // With auto-close, the dialog hides once its value reaches the maximum, which the export's
    // final progress(rows, rows) call sets.
    progress.setAutoClose(true);
    // The lambda holds the dialog by reference; the export finishes before this function returns,
    // so the dialog outlives every call.
    const mailbox::ExportResult result = m_mailbox.exportListing(
        fileName, m_columns->fieldNames(), [&progress](int done, int) { progress.setValue(done); });
    // reset hides the dialog even when the export stopped early, before the value reached the
    // maximum.
    progress.reset();
    switch (result) {
    case mailbox::ExportResult::NoWorkbook:
        m_ctx.prompter->message(this, QStringLiteral("Microsoft   Excel"),
                                QStringLiteral("系统没有安装Microsoft   Excel"), Prompter::Icon::Warning);
        break;
    case mailbox::ExportResult::SaveFailed:
        m_ctx.prompter->info(this, QStringLiteral("保存失败!"));
        break;
    case mailbox::ExportResult::Saved:
        m_ctx.prompter->message(this, QStringLiteral("恭喜"), QStringLiteral("保存成功!"),
                                Prompter::Icon::Information);
        break;
    }
}
