// Where dialogs go: above the window that stays on top, wholly on screen; the
// real dialogs of the prompter answered from the test's own event loop.
#include "widgets/WindowPlacement.h"
#include "widgets/Prompter.h"

#include <QApplication>
#include <QColorDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// What the dialog the prompter opened looked like, read once it shows; then it
// is closed.
struct Seen {
    QWidget *parent = nullptr;
    bool staysOnTop = false;
    QRect frame;
    QString title;
};

Seen whenShown(const std::function<void()> &open) {
    Seen seen;
    QTimer::singleShot(0, [&seen] {
        // The dialog is placed once it shows: look after that.
        QTimer::singleShot(50, [&seen] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            seen = {dialog->parentWidget(), dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                    dialog->frameGeometry(), dialog->windowTitle()};
            dialog->close();
        });
    });
    open();
    return seen;
}

QRect screenArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

TEST(WindowPlacement, TheOwnerIsTheWindowThatStaysOnTop) {
    QWidget console;
    console.show();
    QWidget onTop(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    QWidget notice(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    notice.show();
    EXPECT_EQ(placement::dialogOwner(&console), &console) << "no window on top: the parent itself";
    EXPECT_EQ(placement::dialogOwner(nullptr), nullptr);
    onTop.show();
    EXPECT_EQ(placement::dialogOwner(&console), &onTop);
    EXPECT_EQ(placement::dialogOwner(nullptr), &onTop);
    QWidget inside(&onTop);
    EXPECT_EQ(placement::dialogOwner(&inside), &inside) << "already above";
    onTop.hide();
    EXPECT_EQ(placement::dialogOwner(&console), &console);
}

TEST(WindowPlacement, AWindowIsKeptWhollyOnItsScreen) {
    const QRect area = screenArea();
    const struct {
        QRect geometry;
    } cases[] = {{{area.right() - 50, area.bottom() - 40, 300, 200}},
                 {{area.left() - 120, area.top() - 80, 300, 200}},
                 {{area.left() + 10, area.top() + 10, area.width() + 400, area.height() + 300}}};
    for (const auto &k : cases) {
        QWidget w;
        w.setGeometry(k.geometry);
        w.show();
        placement::keepOnScreen(&w);
        EXPECT_TRUE(area.contains(w.frameGeometry()))
            << w.frameGeometry().x() << "," << w.frameGeometry().y();
    }
}

// Over a window that stays on top, the prompter's message box, question and
// colour dialog belong to it, stay on top as well and are wholly on screen,
// even when asked for over a window at the screen's edge.
TEST(WindowPlacement, ThePromptersDialogsShowAboveTheWindowOnTop) {
    const QRect area = screenArea();
    QWidget console;
    console.setGeometry(area.right() - 60, area.bottom() - 40, 200, 150);
    console.show();
    QWidget chat(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    chat.setGeometry(area.left() + 20, area.top() + 20, 300, 200);
    chat.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chat));

    DialogPrompter prompter;
    const std::function<void()> dialogs[] = {
        [&] { prompter.info(&console, QStringLiteral("网络连接错误！")); },
        [&] { prompter.question(&console, QStringLiteral("提示"), QStringLiteral("是否结束对话？")); },
        [&] { prompter.colour(&console, Qt::black, QString()); },
    };
    for (const auto &open : dialogs) {
        const Seen seen = whenShown(open);
        EXPECT_EQ(seen.parent, &chat);
        EXPECT_TRUE(seen.staysOnTop);
        EXPECT_TRUE(area.contains(seen.frame)) << seen.frame.x() << "," << seen.frame.y();
    }
    chat.hide();
    const Seen alone = whenShown([&] { prompter.info(&console, QStringLiteral("提示")); });
    EXPECT_EQ(alone.parent, &console);
    EXPECT_FALSE(alone.staysOnTop);
    EXPECT_TRUE(area.contains(alone.frame));
}
