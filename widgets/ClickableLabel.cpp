/*
 * Emits clicked when a left-button release lands inside the label, after the base handling.
 */
#include "widgets/ClickableLabel.h"

#include <QMouseEvent>

void ClickableLabel::mouseReleaseEvent(QMouseEvent *event) {
    const bool clickedHere =
        event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    QLabel::mouseReleaseEvent(event);
    if (clickedHere)
        Q_EMIT clicked();
}
