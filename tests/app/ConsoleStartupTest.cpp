// The console program's own pieces: Qt's texts in Chinese and the sounds.
#include "console/app/ConsoleStartup.h"
#include "console/app/EffectSound.h"

#include <QCalendarWidget>
#include <QColorDialog>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Qt's own texts: the standard buttons, the colour dialog's caption and the
// date picker's calendar read Chinese.
TEST(ConsoleStartup, QtSpeaksChinese) {
    ASSERT_TRUE(useChineseForQt()) << "qtbase_zh_CN.qm from qt6-translations-l10n";
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是(")));
    EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("否(")));

    QColorDialog colours;
    EXPECT_EQ(colours.windowTitle(), QStringLiteral("选择颜色"));

    QCalendarWidget calendar;
    EXPECT_EQ(calendar.locale().language(), QLocale::Chinese);
    EXPECT_EQ(calendar.locale().standaloneMonthName(1), QStringLiteral("一月"));
    EXPECT_EQ(calendar.locale().dayName(1, QLocale::ShortFormat), QStringLiteral("周一"));
}

// A sound file that is missing sounds the system's default sound instead.
TEST(EffectSound, AMissingFileSoundsTheDefaultSound) {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    int beeps = 0;
    {
        EffectSound sound([&] { ++beeps; });
        sound.play(QStringLiteral("1.wav"));
        sound.play(QStringLiteral("2.wav"));
    }
    QDir::setCurrent(previous);
    EXPECT_EQ(beeps, 2);
}
