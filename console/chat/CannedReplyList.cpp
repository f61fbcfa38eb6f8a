#include "console/chat/CannedReplyList.h"

#include "console/chat/HtmlEdit.h"
#include "console/data/DataModule.h"
#include "console/data/Statements.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTimer>

#include <QTextCursor>
#include <memory>

namespace {

constexpr int MostListed = 8;

// The plain text of the input's current block up to the cursor.
QString textBeforeCursor(const HtmlEdit *input) {
    const QTextCursor cursor = input->textCursor();
    return cursor.block().text().left(cursor.positionInBlock());
}

} // namespace

CannedReplyList::CannedReplyList(HtmlEdit *input, Sources sources, QWidget *parent)
    : QListWidget(parent)
    , m_input(input)
    , m_sources(std::move(sources)) {
    setFocusPolicy(Qt::NoFocus);
    hide();
    m_input->installEventFilter(this);
    connect(m_input, &QTextEdit::textChanged, this, &CannedReplyList::follow);
    connect(m_input, &QTextEdit::cursorPositionChanged, this, &CannedReplyList::follow);
    connect(this, &QListWidget::itemClicked, this, [this] { insertChosen(); });
}

void CannedReplyList::follow() {
    const std::optional<QString> query = cannedReplies::slashQuery(textBeforeCursor(m_input));
    // Only what the agent types opens the list; a change made for a reply (a
    // message put back after a failed send) closes it at most.
    if (!query || (!m_open && !m_keyed)) {
        close();
        return;
    }
    if (!m_open) {
        // Read afresh each time the list opens: the agent may have stored more.
        m_all = m_sources.replies ? m_sources.replies() : QList<CannedReply>();
        m_open = true;
    }
    m_listed = cannedReplies::matching(m_all, *query).mid(0, MostListed);
    clear();
    for (const CannedReply &r : m_listed)
        addItem(r.title);
    if (m_listed.isEmpty()) {
        hide();
        return;
    }
    setCurrentRow(0);
    // Under the input's cursor, within the slot.
    const QRect at = m_input->cursorRect();
    const QPoint below = m_input->mapTo(parentWidget(), at.bottomLeft());
    resize(240, qMin(int(m_listed.size()), MostListed) * sizeHintForRow(0) + 2 * frameWidth());
    move(qBound(0, below.x(), qMax(0, parentWidget()->width() - width())),
         below.y() + height() > parentWidget()->height() ? qMax(0, below.y() - at.height() - height())
                                                         : below.y());
    show();
    raise();
}

void CannedReplyList::close() {
    m_open = false;
    m_listed.clear();
    clear();
    hide();
}

bool CannedReplyList::insertChosen() {
    const int row = currentRow();
    if (!isVisible() || row < 0 || row >= m_listed.size())
        return false;
    const std::optional<QString> query = cannedReplies::slashQuery(textBeforeCursor(m_input));
    const QString text =
        cannedReplies::fill(m_listed[row].text, m_sources.visitorName ? m_sources.visitorName() : QString(),
                            m_sources.agentName ? m_sources.agentName() : QString());
    close();
    QTextCursor cursor = m_input->textCursor();
    if (query)
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(query->size()) + 1);
    cursor.insertHtml(text);
    m_input->setTextCursor(cursor);
    return true;
}

bool CannedReplyList::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_input && (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod) &&
        !m_keyed) {
        // The changes this key makes, before the event loop turns, are typed.
        m_keyed = true;
        QTimer::singleShot(0, this, [this] { m_keyed = false; });
    }
    if (watched == m_input && event->type() == QEvent::KeyPress && isVisible()) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            setCurrentRow((currentRow() + 1) % count());
            return true;
        case Qt::Key_Up:
            setCurrentRow((currentRow() - 1 + count()) % count());
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            if (key->modifiers() & Qt::ControlModifier)
                break; // Ctrl+Enter still sends
            return insertChosen();
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    if (watched == m_input && event->type() == QEvent::FocusOut)
        hide();
    return QListWidget::eventFilter(watched, event);
}

QList<CannedReply> CannedReplyList::readFrom(DataModule *dm) {
    QList<CannedReply> replies;
    if (!dm)
        return replies;
    try {
        // A listing of its own, gone again before the data module can go.
        const std::unique_ptr<DataQuery> q(dm->newQuery(QStringLiteral("cannedReplies"), nullptr));
        q->SetSQL(statements::SelectPrestoredMessages);
        q->Open();
        for (int row = 0; row < q->RecordCount(); ++row) {
            q->SetCurrentRow(row);
            replies << CannedReply{q->FieldText(QStringLiteral("消息标题")),
                                   q->FieldText(QStringLiteral("内容"))};
        }
    } catch (const DataError &) {
        // Nothing to offer: the picker says why when the agent opens it.
    }
    return replies;
}
