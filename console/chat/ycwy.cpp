/*
 * Gives the shared pre-stored picker its settings for web pages: the window name "frm_ycwy", the
 * page strings and column widths, and the message shown when nothing is chosen.
 */
#include "ycwy.h"

namespace {
const PrestoredTable Pages{"frm_ycwy",
                           QStringLiteral("预存网页"),
                           QStringLiteral("select * from 预存网页"),
                           QStringLiteral("网址"),
                           150,
                           QStringLiteral("网页标题"),
                           150,
                           QStringLiteral("网址"),
                           QStringLiteral("您没有选择任何预存网页！")};
} // namespace

Tfrm_ycwy::Tfrm_ycwy(AppContext &context, Tfrm_chat &chat, QWidget *parent)
    : PrestoredPicker(context, chat, Pages, parent) {}
