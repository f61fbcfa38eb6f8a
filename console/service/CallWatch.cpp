/*
 * Defines the fault text by which notSignedIn recognises an ended session.
 */
#include "console/service/CallWatch.h"

const QString CallWatch::NotSignedInText = QStringLiteral("未登录或登录已超时，请重新登录。");
