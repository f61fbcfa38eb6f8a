/*
 * Gives the shared pre-stored picker its settings for messages: the window name "frm_ycxx", the
 * message strings and column widths (150 and 200), and the message shown when nothing is chosen.
 */
#include "ycxx.h"

namespace {
const PrestoredTable Messages{"frm_ycxx",
                              QStringLiteral("预存消息"),
                              QStringLiteral("select * from 预存消息"),
                              QStringLiteral("消息标题"),
                              150,
                              QStringLiteral("内容"),
                              200,
                              QStringLiteral("内容"),
                              QStringLiteral("您没有选择任何预存消息！")};
} // namespace

Tfrm_ycxx::Tfrm_ycxx(AppContext &context, Tfrm_chat &chat, QWidget *parent)
    : PrestoredPicker(context, chat, Messages, parent) {}
