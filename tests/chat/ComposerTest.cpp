// The composer tools of every chat slot: the bar with its font and face pages,
// the formatting commands and the markup they produce, the font and size
// selectors, the shared colour, the face pictures' image tags and the
// "预存信息" menu.
#include "console/chat/HtmlEdit.h"
#include "tests/chat/ChatFixture.h"
#include "tests/support/Printers.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Object names of one chat slot's composer widgets, used to look each widget up through the
// fixture. n is the slot number from 1 to 5, as passed to startChat, input and sendButton.
struct ComposerNames {
    int n;
    const char *input, *panel, *pages, *fontPage, *facePage, *fontBar, *faceButton, *bold, *italic,
        *underline, *hideFont, *hideFace, *fontSelector, *sizeSelector, *colour, *prestored, *menu, *messages,
        *webPages;
    const char *firstFace, *lastFace; // 101 and 209
};
// Five rows in slot order 1 to 5, so each test walks every slot with the same steps. The names
// follow no common pattern across slots, so each row must list that slot's own widget names
// exactly. A wrong name makes the lookup fail for that slot only.
const ComposerNames Slots[] = {
    {1,
     "HtmlEdit2",
     "bsSkinPanel29",
     "bsSkinPageControl1",
     "bsSkinTabSheet1",
     "bsSkinTabSheet2",
     "bsSkinSpeedButton17",
     "bsSkinSpeedButton20",
     "bsSkinSpeedButton23",
     "bsSkinSpeedButton26",
     "bsSkinSpeedButton29",
     "bsSkinSpeedButton31",
     "bsSkinSpeedButton32",
     "bsSkinComboBox2",
     "bsSkinComboBox3",
     "bsSkinButton3",
     "bsSkinButton16",
     "bsSkinPopupMenu1",
     "N1",
     "N2",
     "Image46",
     "Image7"},
    {2,
     "HtmlEdit3",
     "bsSkinPanel5",
     "bsSkinPageControl2",
     "bsSkinTabSheet3",
     "bsSkinTabSheet4",
     "bsSkinSpeedButton1",
     "bsSkinSpeedButton2",
     "bsSkinSpeedButton25",
     "bsSkinSpeedButton33",
     "bsSkinSpeedButton34",
     "bsSkinSpeedButton35",
     "bsSkinSpeedButton36",
     "bsSkinComboBox4",
     "bsSkinComboBox5",
     "bsSkinButton4",
     "bsSkinButton17",
     "bsSkinPopupMenu2",
     "MenuItem1",
     "MenuItem2",
     "Image38",
     "Image4"},
    {3,
     "HtmlEdit5",
     "bsSkinPanel46",
     "bsSkinPageControl3",
     "bsSkinTabSheet5",
     "bsSkinTabSheet6",
     "bsSkinSpeedButton3",
     "bsSkinSpeedButton4",
     "bsSkinSpeedButton37",
     "bsSkinSpeedButton38",
     "bsSkinSpeedButton39",
     "bsSkinSpeedButton40",
     "bsSkinSpeedButton41",
     "bsSkinComboBox7",
     "bsSkinComboBox8",
     "bsSkinButton7",
     "bsSkinButton18",
     "bsSkinPopupMenu3",
     "MenuItem3",
     "MenuItem4",
     "Image62",
     "Image43"},
    {4,
     "HtmlEdit7",
     "bsSkinPanel55",
     "bsSkinPageControl4",
     "bsSkinTabSheet7",
     "bsSkinTabSheet8",
     "bsSkinSpeedButton5",
     "bsSkinSpeedButton6",
     "bsSkinSpeedButton42",
     "bsSkinSpeedButton43",
     "bsSkinSpeedButton44",
     "bsSkinSpeedButton45",
     "bsSkinSpeedButton46",
     "bsSkinComboBox10",
     "bsSkinComboBox11",
     "bsSkinButton10",
     "bsSkinButton19",
     "bsSkinPopupMenu4",
     "MenuItem5",
     "MenuItem6",
     "Image83",
     "Image67"},
    {5,
     "HtmlEdit9",
     "bsSkinPanel64",
     "bsSkinPageControl5",
     "bsSkinTabSheet9",
     "bsSkinTabSheet10",
     "bsSkinSpeedButton13",
     "bsSkinSpeedButton19",
     "bsSkinSpeedButton47",
     "bsSkinSpeedButton48",
     "bsSkinSpeedButton49",
     "bsSkinSpeedButton50",
     "bsSkinSpeedButton51",
     "bsSkinComboBox13",
     "bsSkinComboBox14",
     "bsSkinButton13",
     "bsSkinButton20",
     "bsSkinPopupMenu5",
     "MenuItem7",
     "MenuItem8",
     "Image104",
     "Image88"},
};

// The HTML size (1..7) of the character before the end of the input.
int typedSize(HtmlEdit *input) {
    // A cursor at End reports the format of the character just before it, which is the last typed
    // character.
    QTextCursor cursor(input->document());
    cursor.movePosition(QTextCursor::End);
    const QTextCharFormat format = cursor.charFormat();
    // Qt stores an HTML size as an adjustment from the default size 3, so the HTML size is the
    // adjustment plus 3. For example, an adjustment of -2 gives size 1 and an adjustment of 4
    // gives size 7. A character with no adjustment has the default size 3.
    return format.hasProperty(QTextFormat::FontSizeAdjustment)
               ? format.intProperty(QTextFormat::FontSizeAdjustment) + 3
               : 3;
}

} // namespace

// The bar stays hidden until the font or face button is pressed. Each button shows its own page at
// its own height, and the tabs are never shown. The hide buttons close the bar again.
TEST(Composer, BarShowsItsFontOrFacePageWithoutTabs) {
    ChatFixture f;
    f.w->show();
    for (const ComposerNames &s : Slots) {
        SCOPED_TRACE(s.n);
        f.w->startChat(s.n, ChatWindow::slotCaption(s.n), "C", "open", "ip");
        // Page n-1 of the page control belongs to slot n. Its widgets only count as visible while
        // that page is the current one.
        f.w->pageControl()->setCurrentIndex(s.n - 1);
        auto *bar = f.child<QWidget>(s.panel);
        auto *pages = f.child<QTabWidget>(s.pages);
        // The checks below dereference both widgets, so this slot's run stops here if either name
        // fails to resolve.
        ASSERT_TRUE(bar && pages);
        EXPECT_FALSE(bar->isVisible()) << "hidden until asked for";
        ASSERT_EQ(pages->count(), 2);

        QTest::mouseClick(f.child<QToolButton>(s.fontBar), Qt::LeftButton);
        EXPECT_TRUE(bar->isVisible());
        // The font page needs a 35-pixel bar, while the face page needs 80 pixels.
        EXPECT_EQ(bar->height(), 35);
        EXPECT_EQ(pages->currentWidget(), f.child<QWidget>(s.fontPage));
        // The tab widget only switches pages from code, so its tab bar stays hidden on both pages.
        EXPECT_FALSE(pages->tabBar()->isVisible());
        QTest::mouseClick(f.child<QToolButton>(s.hideFont), Qt::LeftButton);
        EXPECT_FALSE(bar->isVisible());

        QTest::mouseClick(f.child<QToolButton>(s.faceButton), Qt::LeftButton);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->height(), 80);
        EXPECT_EQ(pages->currentWidget(), f.child<QWidget>(s.facePage));
        EXPECT_FALSE(pages->tabBar()->isVisible());
        QTest::mouseClick(f.child<QToolButton>(s.hideFace), Qt::LeftButton);
        EXPECT_FALSE(bar->isVisible());

        // The bar stays as the agent left it, also across chats in the slot.
        QTest::mouseClick(f.child<QToolButton>(s.faceButton), Qt::LeftButton);
        // A second chat started in the same slot must not reset the bar.
        f.w->startChat(s.n, ChatWindow::slotCaption(s.n), "D", "again", "ip");
        // isHidden tests the bar's own hidden flag, apart from whether its page is on screen.
        EXPECT_FALSE(bar->isHidden());
    }
}

// Bold, italic and underline act on the text typed next in the slot's own input
// and come out as the engine's CSS; the other slots are untouched.
TEST(Composer, StyleButtonsFormatTheSlotsInput) {
    // Each slot gets a fresh fixture, so every input starts empty and unformatted.
    for (const ComposerNames &s : Slots) {
        SCOPED_TRACE(s.n);
        ChatFixture f;
        auto *input = f.child<HtmlEdit>(s.input);
        QTest::mouseClick(f.child<QToolButton>(s.bold), Qt::LeftButton);
        QTest::mouseClick(f.child<QToolButton>(s.italic), Qt::LeftButton);
        QTest::mouseClick(f.child<QToolButton>(s.underline), Qt::LeftButton);
        QTest::keyClicks(input, "styled");
        // The second click clears bold only, so "plain" keeps italic and underline.
        QTest::mouseClick(f.child<QToolButton>(s.bold), Qt::LeftButton); // toggles off again
        QTest::keyClicks(input, "plain");
        const QString html = input->HTML();
        // Bold shows as weight 700, and the three properties appear in the order weight, style,
        // decoration.
        EXPECT_TRUE(html.contains(QStringLiteral(
            "font-weight:700; font-style:italic; text-decoration: underline;\">styled</span>")))
            << html.toStdString();
        EXPECT_TRUE(
            html.contains(QStringLiteral("font-style:italic; text-decoration: underline;\">plain</span>")))
            << html.toStdString();
        // Formatting and typing in slot s must leave the other four inputs with no text.
        for (int other = 1; other <= 5; ++other)
            if (other != s.n) {
                EXPECT_EQ(f.w->input(other)->Text(), QString()) << other;
            }
    }
}

// "一号" … "七号" set HTML sizes 1 … 7; an emptied selector sets 5 (sending sets 3).
TEST(Composer, SizeSelectorSetsIndexPlusOne) {
    // One selector index to set, the HTML size typedSize must report for it, and the markup
    // expected for it. Index 2 gives size 3, the default, so its markup is left unchecked. Index
    // -1 is the emptied selector.
    struct Case {
        int index;
        int size;
        const char *markup; // expected in the input's markup, or nullptr
    } cases[] = {{0, 1, "<font size=\"1\">x</font>"},
                 {1, 2, "font-size:small;"},
                 {2, 3, nullptr},
                 {4, 5, "font-size:x-large;"},
                 {6, 7, "<font size=\"7\">x</font>"},
                 {-1, 5, "font-size:x-large;"}};
    for (const ComposerNames &s : Slots) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "slot " << s.n << " index " << c.index);
            ChatFixture f;
            auto *size = f.child<QComboBox>(s.sizeSelector);
            auto *input = f.child<HtmlEdit>(s.input);
            // The start index always differs from the target, so the second call is a real change.
            // For example, target 6 starts from 5, target -1 starts from 6, and every other target
            // starts from 6.
            size->setCurrentIndex(c.index == -1 ? 6 : (c.index == 6 ? 5 : 6)); // start from another size
            size->setCurrentIndex(c.index);
            QTest::keyClicks(input, "x");
            // typedSize reads the size that typing "x" picked up from the selector.
            EXPECT_EQ(typedSize(input), c.size);
            if (c.markup) {
                // Sizes 1 and 7 come out as font tags, while sizes 2 and 5 come out as CSS
                // keywords.
                EXPECT_TRUE(input->HTML().contains(QLatin1String(c.markup))) << input->HTML().toStdString();
            }
        }
    }
}

// Index 0 applies the first listed family to the next typed text. An emptied selector, index -1,
// falls back to 宋体.
TEST(Composer, FontSelectorSetsItsFontOrSongti) {
    ChatFixture f;
    for (const ComposerNames &s : Slots) {
        SCOPED_TRACE(s.n);
        auto *font = f.child<QComboBox>(s.fontSelector);
        auto *input = f.child<HtmlEdit>(s.input);
        // The family is read from the list rather than written into the test, so the check holds
        // whatever fonts the selector lists.
        const QString family = font->itemText(0);
        font->setCurrentIndex(0);
        QTest::keyClicks(input, "a");
        // fontFamilies holds a QVariant, so it is converted to a string list before the
        // comparison.
        EXPECT_EQ(input->currentCharFormat().fontFamilies().toStringList(), QStringList{family});
        font->setCurrentIndex(-1);
        QTest::keyClicks(input, "b");
        EXPECT_EQ(input->currentCharFormat().fontFamilies().toStringList(),
                  QStringList{QStringLiteral("宋体")});
        EXPECT_TRUE(input->HTML().contains(QStringLiteral("font-family:'宋体';\">b")))
            << input->HTML().toStdString();
    }
}

// One colour for all slots: the colour chosen in one slot is the dialog's start
// and the colour every slot re-applies after sending; cancelling changes nothing.
TEST(Composer, ColourIsSharedAndCancelChangesNothing) {
    ChatFixture f;
    f.start(2, "C2");
    f.start(5, "C5");
    // One colour is queued for the two dialogs opened below; the second dialog, from slot 5, is
    // the one that is cancelled.
    f.prompter.colours = {QColor(0x12, 0x34, 0x56)};
    // By the Slots table, bsSkinButton4 is slot 2's colour button and bsSkinButton13 is slot 5's.
    QTest::mouseClick(f.child<QPushButton>("bsSkinButton4"), Qt::LeftButton); // slot 2
    QTest::keyClicks(f.w->input(2), "blue");
    EXPECT_TRUE(f.w->input(2)->HTML().contains("color:#123456;\">blue"))
        << f.w->input(2)->HTML().toStdString();
    EXPECT_EQ(f.w->sharedColour(), QColor(0x12, 0x34, 0x56));

    QTest::mouseClick(f.child<QPushButton>("bsSkinButton13"), Qt::LeftButton); // slot 5, cancelled
    EXPECT_EQ(f.w->sharedColour(), QColor(0x12, 0x34, 0x56));
    // Two dialogs are recorded, the cancelled one included.
    ASSERT_EQ(f.prompter.dialogs.size(), 2);
    EXPECT_EQ(f.prompter.dialogs[0].caption, "Set color");
    // No colour had been chosen yet, so the first dialog started from black.
    EXPECT_EQ(f.prompter.dialogs[0].initial, QColor(Qt::black));
    EXPECT_EQ(f.prompter.dialogs[1].initial, QColor(0x12, 0x34, 0x56))
        << "the last colour chosen in any slot";
    // Slot 5 has not applied the shared colour yet, so its text typed after the cancel carries no
    // colour.
    QTest::keyClicks(f.w->input(5), "plain");
    EXPECT_FALSE(f.w->input(5)->HTML().contains("#123456"));

    // Sending makes slot 5 re-apply the shared colour to the text typed next.
    QTest::mouseClick(f.w->sendButton(5), Qt::LeftButton);
    QTest::keyClicks(f.w->input(5), "after");
    EXPECT_TRUE(f.w->input(5)->HTML().contains("color:#123456;\">after"))
        << f.w->input(5)->HTML().toStdString();
}

// Each picture inserts its own code's tag, to the character, at the end of the
// input (never at the caret), with the service host from the settings.
TEST(Composer, FaceImagesAppendTheirTag) {
    ChatFixture f;
    // Every image address is built from this base.
    f.ctx.deploy.serviceBase = "http://chat.example.com:8080";
    f.w->show();
    for (const ComposerNames &s : Slots) {
        SCOPED_TRACE(s.n);
        f.w->startChat(s.n, ChatWindow::slotCaption(s.n), "C", "open", "ip");
        f.w->pageControl()->setCurrentIndex(s.n - 1);
        // The face page must be showing for its labels to be on screen and take clicks.
        f.w->showFacePage(s.n);
        auto *input = f.child<HtmlEdit>(s.input);
        // The spy starts before the typing and clicks, so any message sent or echoed by them would
        // be counted.
        QSignalSpy appended(f.w.get(), &ChatWindow::transcriptAppended);
        QTest::keyClicks(input, "ab");
        // With the caret before "ab", a tag placed at the caret would land ahead of the text, and
        // the order check would fail.
        input->moveCursor(QTextCursor::Start); // the caret before "ab"
        auto *first = f.child<QLabel>(s.firstFace);
        auto *last = f.child<QLabel>(s.lastFace);
        EXPECT_EQ(first->size(), QSize(24, 24));
        EXPECT_EQ(first->cursor().shape(), Qt::PointingHandCursor);
        ASSERT_FALSE(first->pixmap().isNull());
        QTest::mouseClick(first, Qt::LeftButton);
        // Face 101 is clicked twice and face 209 once, so the check sees a repeat as well as two
        // different faces.
        QTest::mouseClick(first, Qt::LeftButton);
        QTest::mouseClick(last, Qt::LeftButton);

        const QString html = input->HTML();
        const QString tag101 =
            QStringLiteral("<img src=\"http://chat.example.com:8080/img/gb2312/face/101.gif\" />");
        const QString tag209 =
            QStringLiteral("<img src=\"http://chat.example.com:8080/img/gb2312/face/209.gif\" />");
        const qsizetype a = html.indexOf(QStringLiteral(">ab"));
        const qsizetype one = html.indexOf(tag101);
        // The search resumes one character past the first tag, so it finds the second copy of tag
        // 101.
        const qsizetype two = html.indexOf(tag101, one + 1);
        const qsizetype three = html.indexOf(tag209);
        // All four positions must be found and come in order: "ab", 101, 101, then 209.
        EXPECT_TRUE(a >= 0 && a < one && one < two && two < three) << html.toStdString();
        // The picture shown is the bundled one, though the markup keeps the address.
        const QImage shown = input->document()
                                 ->resource(QTextDocument::ImageResource,
                                            QUrl("http://chat.example.com:8080/img/gb2312/face/209.gif"))
                                 .value<QImage>();
        EXPECT_FALSE(shown.isNull());
        EXPECT_EQ(appended.size(), 0) << "nothing sent or echoed";
    }
}

// The picture's address is "http://" + the host (and port) of the service base.
TEST(Composer, FaceAddressTakesTheServiceHost) {
    struct Case {
        const char *base;
        const char *host;
    } cases[] = {{"http://127.0.0.1:8080", "127.0.0.1:8080"},
                 {"https://chat.example.com", "chat.example.com"},
                 {"http://[::1]:9000", "[::1]:9000"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        ChatFixture f;
        f.ctx.deploy.serviceBase = QString::fromLatin1(c.base);
        // This inserts face 112 into slot 3 directly, without clicking a picture.
        f.w->insertFace(3, 112);
        QTextCursor cursor(f.w->input(3)->document());
        cursor.movePosition(QTextCursor::End);
        // The last character of the input is the inserted image, and its format names the address.
        const QTextImageFormat image = cursor.charFormat().toImageFormat();
        EXPECT_EQ(image.name(),
                  QStringLiteral("http://%1/img/gb2312/face/112.gif").arg(QLatin1String(c.host)));
    }
}

// Codes 101 to 112 and 201 to 209 give 21 pictures. Each must open from the resources, carry a
// GIF87a or GIF89a header and decode to 24 by 24 pixels.
TEST(Composer, EveryFacePictureIsBundledAndDistinct) {
    const int codes[] = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                         112, 201, 202, 203, 204, 205, 206, 207, 208, 209};
    QSet<QByteArray> seen;
    for (int code : codes) {
        QFile file(QStringLiteral(":/faces/%1.gif").arg(code));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << code;
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("GIF89a") || bytes.startsWith("GIF87a")) << code;
        EXPECT_EQ(QImage::fromData(bytes).size(), QSize(24, 24)) << code;
        seen.insert(bytes);
    }
    // The set keeps one entry per distinct byte content, so 21 entries means no two pictures share
    // a file.
    EXPECT_EQ(seen.size(), 21);
}

TEST(Composer, PrestoredButtonOpensTheSlotsMenu) {
    ChatFixture f;
    f.w->show();
    for (const ComposerNames &s : Slots) {
        SCOPED_TRACE(s.n);
        f.w->startChat(s.n, ChatWindow::slotCaption(s.n), "C", "open", "ip");
        f.w->pageControl()->setCurrentIndex(s.n - 1);
        auto *menu = f.child<QMenu>(s.menu);
        ASSERT_TRUE(menu);
        // The menu has exactly two entries, messages first and web pages second.
        ASSERT_EQ(menu->actions().size(), 2);
        EXPECT_EQ(menu->actions()[0]->objectName(), QLatin1String(s.messages));
        EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("预存消息"));
        EXPECT_EQ(menu->actions()[1]->objectName(), QLatin1String(s.webPages));
        EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("预存网页"));
        auto *button = f.child<QPushButton>(s.prestored);
        EXPECT_EQ(button->text(), QStringLiteral("预存信息"));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(menu->isVisible());
        // Closing the popup leaves nothing open when the next slot runs.
        menu->close();
    }
}

// A face or a pre-stored item goes on at the end of what was typed, in the same
// paragraph, and is sent that way.
TEST(Composer, InsertedFacesAndItemsStayOnTheTypedLine) {
    ChatFixture f;
    // This base is needed for the face tags to be built.
    f.ctx.deploy.serviceBase = "http://127.0.0.1:8080";
    f.start(2, "C2");
    QTest::keyClicks(f.w->input(2), "ab");
    f.w->insertFace(2, 101);
    // The pre-stored item goes in as markup between the two faces.
    f.w->appendToInput(2, QStringLiteral("<b>预存</b>"));
    f.w->insertFace(2, 209);
    // A single block shows that nothing inserted started a new paragraph.
    EXPECT_EQ(f.w->input(2)->document()->blockCount(), 1);
    QTest::mouseClick(f.w->sendButton(2), Qt::LeftButton);

    // The message text is the fourth WriteLog argument, index 3.
    ASSERT_EQ(f.script(2).callsOf("WriteLog").size(), 1);
    const QString sent = f.script(2).callsOf("WriteLog")[0][3];
    // One paragraph opening in the sent markup means the faces and the item left the line in one
    // piece.
    EXPECT_EQ(sent.count(QStringLiteral("<p ")), 1) << sent.toStdString();
    const qsizetype ab = sent.indexOf(QStringLiteral(">ab"));
    const qsizetype face = sent.indexOf(QStringLiteral("face/101.gif"));
    const qsizetype item = sent.indexOf(QStringLiteral("预存"));
    const qsizetype last = sent.indexOf(QStringLiteral("face/209.gif"));
    EXPECT_TRUE(ab >= 0 && ab < face && face < item && item < last) << sent.toStdString();
}

// Bold, italic and underline belong to the message sent; the next one starts
// plain, in the slot's font, colour and size.
TEST(Composer, SendingLeavesNoStylesBehind) {
    for (const ComposerNames &s : Slots) {
        SCOPED_TRACE(s.n);
        ChatFixture f;
        f.start(s.n, "S");
        // A shared colour set before sending lets the check below tell that the next message keeps
        // it.
        f.w->setSharedColour(QColor(0x12, 0x34, 0x56));
        auto *input = f.child<HtmlEdit>(s.input);
        QTest::mouseClick(f.child<QToolButton>(s.bold), Qt::LeftButton);
        QTest::mouseClick(f.child<QToolButton>(s.italic), Qt::LeftButton);
        QTest::mouseClick(f.child<QToolButton>(s.underline), Qt::LeftButton);
        QTest::keyClicks(input, "styled");
        QTest::mouseClick(f.w->sendButton(s.n), Qt::LeftButton);
        ASSERT_EQ(f.script(s.n).callsOf("WriteLog").size(), 1);
        // The message that was sent still carries its bold.
        EXPECT_TRUE(f.script(s.n).callsOf("WriteLog")[0][3].contains("font-weight:700"));

        QTest::keyClicks(input, "after");
        const QTextCharFormat typed = input->currentCharFormat();
        // Any weight below bold counts as not bold.
        EXPECT_LT(typed.fontWeight(), int(QFont::Bold));
        EXPECT_FALSE(typed.fontItalic());
        EXPECT_FALSE(typed.fontUnderline());
        const QString html = input->HTML();
        EXPECT_FALSE(html.contains("font-weight:700")) << html.toStdString();
        EXPECT_FALSE(html.contains("font-style:italic")) << html.toStdString();
        EXPECT_FALSE(html.contains("underline")) << html.toStdString();
        // 宋体 and the shared colour remain in the markup of the next message, while the styles do
        // not.
        EXPECT_TRUE(html.contains(QStringLiteral("宋体"))) << html.toStdString();
        EXPECT_TRUE(html.contains("#123456")) << html.toStdString();
    }
}
