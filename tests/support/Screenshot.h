#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

// Saves the screen (or, without a real display, the window) as NAME.png in the
// folder QORX_SCREENS names; nothing without it.
inline void saveScreen(QWidget *window, const QString &name) {
    const QString folder = qEnvironmentVariable("QORX_SCREENS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QCoreApplication::processEvents();
    QPixmap picture;
    if (QGuiApplication::platformName() != QLatin1String("offscreen") && window->screen())
        picture = window->screen()->grabWindow(0);
    if (picture.isNull())
        picture = window->grab();
    EXPECT_TRUE(picture.save(QDir(folder).filePath(name + ".png"))) << name.toStdString();
}
