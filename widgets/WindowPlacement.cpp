/*
 * Picks owners for dialogs and keeps top-level windows inside their screen's available area.
 * dialogOwner and stayAboveOwner are applied before a dialog shows, so it sits above any
 * stays-on-top window; execOnScreen then runs keepOnScreen once the dialog's event loop has
 * started.
 */
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace placement {

namespace {

bool staysOnTop(const QWidget *window) {
    return window && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

QWidget *dialogOwner(QWidget *parent) {
    // A visible modal dialog always wins, so a new dialog stacks over it.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    QWidget *own = parent ? parent->window() : nullptr;
    // `parent` itself is returned, not its window.
    if (own && own->isVisible() && staysOnTop(own))
        return parent;
    const QWidgetList windows = QApplication::topLevelWidgets();
    // The first visible stays-on-top ordinary window or dialog, other than the parent's own, takes
    // the dialog.
    for (QWidget *w : windows) {
        if (w == own || !w->isVisible() || !staysOnTop(w))
            continue;
        // Notices, tool windows and pop-ups own no dialog.
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Window || type == Qt::Dialog)
            return w;
    }
    return parent;
}

void stayAboveOwner(QWidget *window) {
    const QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (staysOnTop(owner) && !staysOnTop(window))
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void keepOnScreen(QWidget *window) {
    QScreen *screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    // Title bar and borders: a 400x300 window with a 402x330 frame gives 2x30, which is taken off
    // the area it must fit in.
    const QSize frameExtra = frame.size() - window->size();
    const QSize fitting = window->size().boundedTo(area.size() - frameExtra);
    if (fitting != window->size())
        window->resize(fitting.expandedTo(window->minimumSize()));
    frame = window->frameGeometry();
    const int x =
        std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1));
    const int y =
        std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1));
    if (QPoint(x, y) != frame.topLeft())
        window->move(x, y);
}

int execOnScreen(QDialog &dialog) {
    // The zero-delay timer fires inside exec's loop, after the dialog has been shown and sized.
    QTimer::singleShot(0, &dialog, [&dialog] { keepOnScreen(&dialog); });
    return dialog.exec();
}

} // namespace placement
