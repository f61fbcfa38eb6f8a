#pragma once

#include "PrestoredPicker.h"

// The picker of pre-stored messages: a double-click inserts the 内容 of the
// chosen message.
class Tfrm_ycxx : public PrestoredPicker {
    Q_OBJECT
public:
    Tfrm_ycxx(AppContext &context, Tfrm_chat &chat, QWidget *parent = nullptr);
};
