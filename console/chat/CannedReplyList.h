#pragma once

#include "console/chat/CannedReplies.h"

#include <QListWidget>

#include <functional>

class DataModule;
class HtmlEdit;

// The list of pre-stored messages under a chat slot's input while the agent
// types "/" and letters there: Up and Down choose, Enter or Tab put the chosen
// text in place of "/letters", Esc or a blank closes the list. The keyboard
// stays in the input all along.
class CannedReplyList : public QListWidget {
    Q_OBJECT
public:
    struct Sources {
        // The pre-stored messages, read when the list opens.
        std::function<QList<CannedReply>()> replies;
        // The names for "{访客}" and "{客服}".
        std::function<QString()> visitorName;
        std::function<QString()> agentName;
    };

    CannedReplyList(HtmlEdit *input, Sources sources, QWidget *parent);

    // The pre-stored messages of the console's database (none without one, or
    // when they cannot be read).
    static QList<CannedReply> readFrom(DataModule *dm);

    // The messages listed (empty while closed).
    const QList<CannedReply> &listed() const { return m_listed; }
    // Puts the chosen message in the input; false when nothing is listed.
    bool insertChosen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void close();

    HtmlEdit *m_input;
    Sources m_sources;
    QList<CannedReply> m_all;
    QList<CannedReply> m_listed;
    bool m_open = false;
    // A key of the agent's is being handled.
    bool m_keyed = false;
};
