#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

// Small helpers the windows build their controls with.

// Gives a widget its object name (the name tests and tools find it by).
template <typename W> W *named(W *widget, const char *name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A label whose text is shown as it is, never read as markup: for every text
// that comes from outside (service replies, visitor text, file contents).
inline QLabel *plainLabel(const QString &text, QWidget *parent = nullptr) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

inline QPushButton *namedButton(const QString &text, const char *name, QWidget *parent) {
    return named(new QPushButton(text, parent), name);
}

inline QLineEdit *namedEdit(const char *name, QWidget *parent) {
    return named(new QLineEdit(parent), name);
}

// Shows a window something other than the agent asked for (a reply, a new
// chat): it comes up without taking the keyboard from wherever he is typing,
// and asks for his attention instead.
inline void showUnasked(QWidget *window) {
    if (!window->isVisible()) {
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->show();
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    QApplication::alert(window);
}
