#pragma once

#include "PrestoredPicker.h"

// The picker of pre-stored web pages: a double-click inserts the 网址 of the
// chosen page.
class Tfrm_ycwy : public PrestoredPicker {
    Q_OBJECT
public:
    Tfrm_ycwy(AppContext &context, Tfrm_chat &chat, QWidget *parent = nullptr);
};
