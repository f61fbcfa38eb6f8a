#pragma once

#include <QLabel>

// A label that reacts to a click (press and release on it with the left
// button): web links, the link to the full package, the face pictures.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
