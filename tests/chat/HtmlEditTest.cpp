/*
 * Tests the chat editor and its command object by driving them the way the chat window does:
 * appending and replacing markup, typing with QTest, applying formatting commands, then reading
 * back HTML(), Text() or the document's fragments. HTML font sizes 1 to 7 are checked by
 * round-tripping markup into fresh editors and by reading each fragment's size adjustment through
 * the helpers below. Saving is compared byte for byte against both a stream and a Transcript given
 * the same fragments. Focus, scrolling and picture tests need a shown widget, so they go through
 * render() or TabbedWindow first.
 */
#include "console/chat/HtmlEdit.h"
#include "console/chat/Transcript.h"
#include "core/Gbk.h"
#include "tests/support/Printers.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Anchored at both ends, so it matches only a body element with any attributes and nothing inside;
// any text or leftover paragraph makes the match fail.
const QRegularExpression emptyBody(QStringLiteral("^<body[^>]*></body>$"));

// The HTML sizes of the text in an editor, in document order, one per fragment.
QList<int> htmlSizes(const HtmlEdit &editor) {
    // Walks every block and every fragment in it, so a paragraph whose parts carry different
    // formats contributes one entry per run.
    QList<int> sizes;
    for (QTextBlock b = editor.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // Adds 3 back to the adjustment so the value reads as an HTML size: an adjustment of
            // -2 gives 1, 4 gives 7. A fragment with no adjustment gives 0, which keeps "never
            // set" apart from an explicit size 3.
            sizes << (f.hasProperty(QTextFormat::FontSizeAdjustment)
                          ? f.intProperty(QTextFormat::FontSizeAdjustment) + 3
                          : 0);
        }
    return sizes;
}

// Runs the document's layout and paints it, the way showing it on screen would.
void render(HtmlEdit &editor) {
    // A fixed size gives the layout a width; showing and processing events delivers the show and
    // resize events, and the grab forces a paint, which is when the document asks for its images.
    editor.resize(300, 200);
    editor.show();
    QApplication::processEvents();
    (void)editor.grab();
}

// The HTML size of the fragment holding the text.
int htmlSizeOf(const HtmlEdit &editor, const QString &text) {
    // Compares the whole fragment text, so the text must have a format run of its own and not just
    // appear inside a longer one.
    for (QTextBlock b = editor.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == text) {
                const QTextCharFormat f = it.fragment().charFormat();
                return f.hasProperty(QTextFormat::FontSizeAdjustment)
                           ? f.intProperty(QTextFormat::FontSizeAdjustment) + 3
                           : 0;
            }
    // -1 means no fragment holds exactly that text, distinct from 0 for a fragment without a size.
    return -1;
}

} // namespace

TEST(HtmlEdit, StartsEditableAndEmptyWithTheDefaults) {
    HtmlEdit editor;
    EXPECT_FALSE(editor.isReadOnly());
    EXPECT_FALSE(editor.ReadOnlyFlag());
    EXPECT_EQ(editor.CharSet, QStringLiteral("gb2312"));
    EXPECT_FALSE(editor.ImageFolder.isEmpty());
    // The commander is expected to work with the same picture folder as the editor.
    EXPECT_EQ(editor.commander()->imageFolder, editor.ImageFolder);
    EXPECT_TRUE(emptyBody.match(editor.HTML()).hasMatch()) << editor.HTML().toStdString();
}

TEST(HtmlEdit, ClearLeavesAnEmptyBody) {
    HtmlEdit editor;
    // Both an appended fragment and replaced content go in first, so Clear has to remove what each
    // path leaves.
    editor.AppendHTML(QStringLiteral("<b>old</b><br>"));
    editor.SetHTML(QStringLiteral("<p>more</p>"));
    editor.Clear();
    EXPECT_TRUE(emptyBody.match(editor.HTML()).hasMatch()) << editor.HTML().toStdString();
    EXPECT_EQ(editor.Text(), QString());
}

TEST(HtmlEdit, AppendedFragmentsFollowEachOtherInTheBody) {
    // Runs once editable and once read-only, since appending must work either way.
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "editable");
        HtmlEdit editor;
        editor.SetReadOnly(readOnly);
        editor.Clear();
        // The inner <br> stays a line break inside the fragment's block, which is why three
        // fragments give three blocks.
        editor.AppendHTML(QStringLiteral("<span style=font-size:12px>[客服]<br>您好</span><br>"));
        editor.AppendHTML(QStringLiteral("[V123]09:05:07<br><i>first</i><br>"));
        editor.AppendHTML(QStringLiteral("[V123]09:05:09<br>second<br>"));

        // One block per fragment, and none left empty in front of the first.
        EXPECT_EQ(editor.document()->blockCount(), 3);
        // Fails if Clear or the first append left an empty block ahead of the greeting.
        EXPECT_TRUE(editor.document()->firstBlock().text().startsWith(QStringLiteral("[客服]")));

        const QString html = editor.HTML();
        EXPECT_TRUE(html.startsWith(QStringLiteral("<body")));
        EXPECT_TRUE(html.endsWith(QStringLiteral("</body>")));
        const qsizetype greeting = html.indexOf(QStringLiteral("您好"));
        const qsizetype first = html.indexOf(QStringLiteral("first"));
        const qsizetype second = html.indexOf(QStringLiteral("second"));
        EXPECT_GE(greeting, 0);
        EXPECT_GT(first, greeting);
        EXPECT_GT(second, first);
        // The <i> comes back out as the engine's inline CSS rather than as the original tag.
        EXPECT_TRUE(html.contains(QStringLiteral("font-style:italic;\">first")));
        // Every <br>, the closing one of each fragment included, reads back as a newline, so three
        // fragments give six lines.
        EXPECT_EQ(editor.Text(),
                  QStringLiteral("[客服]\n您好\n[V123]09:05:07\nfirst\n[V123]09:05:09\nsecond\n"));
    }
}

TEST(HtmlEdit, ReadOnlyTakesNoTypingButStillAppends) {
    HtmlEdit editor;
    editor.SetReadOnly(true);
    EXPECT_TRUE(editor.ReadOnlyFlag());
    EXPECT_TRUE(editor.isReadOnly());
    // Typing into the read-only editor must add nothing, which the expected "shown\n" checks.
    QTest::keyClicks(&editor, QStringLiteral("typed"));
    editor.AppendHTML(QStringLiteral("shown<br>"));
    EXPECT_EQ(editor.Text(), QStringLiteral("shown\n"));

    editor.SetReadOnly(false);
    // The cursor goes to the end first so the typed character lands after the appended text.
    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, QStringLiteral("x"));
    EXPECT_TRUE(editor.Text().contains(QLatin1Char('x')));
}

TEST(HtmlEdit, SetHtmlReplacesTheDocument) {
    HtmlEdit editor;
    editor.AppendHTML(QStringLiteral("old<br>"));
    editor.SetHTML(QStringLiteral("<body><p>&nbsp;new <b>text</b></p></body>"));
    EXPECT_FALSE(editor.HTML().contains(QStringLiteral("old")));
    // The <b> is re-exported as a weight of 700.
    EXPECT_TRUE(editor.HTML().contains(QStringLiteral("font-weight:700;\">text")));
    // Appending after replaced content starts a block of its own.
    editor.AppendHTML(QStringLiteral("more"));
    // The replaced paragraph is one block and the appended fragment opens a second.
    EXPECT_EQ(editor.document()->blockCount(), 2);
}

// Each command applies to the text typed next and shows in the markup as the
// engine's CSS.
TEST(EditCommander, CommandsFormatTheTextTypedNext) {
    struct Case {
        const char *name;
        std::function<void(EditCommander &)> command;
        QString markup;
    };
    const Case cases[] = {
        {"bold", [](EditCommander &c) { c.Bold(); }, QStringLiteral("font-weight:700;")},
        {"Bold by name", [](EditCommander &c) { c.ExecCommand(QStringLiteral("Bold")); },
         QStringLiteral("font-weight:700;")},
        {"Italic by name", [](EditCommander &c) { c.ExecCommand(QStringLiteral("Italic")); },
         QStringLiteral("font-style:italic;")},
        {"Underline by name", [](EditCommander &c) { c.ExecCommand(QStringLiteral("Underline")); },
         QStringLiteral("text-decoration: underline;")},
        {"colour", [](EditCommander &c) { c.SetForeColor(QColor(0x1a, 0x2b, 0x3c)); },
         QStringLiteral("color:#1a2b3c;")},
        {"font name", [](EditCommander &c) { c.SetFontName(QStringLiteral("宋体")); },
         QStringLiteral("font-family:'宋体';")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HtmlEdit editor;
        QTest::keyClicks(&editor, QStringLiteral("a"));
        c.command(*editor.commander());
        QTest::keyClicks(&editor, QStringLiteral("b"));
        const QString html = editor.HTML();
        EXPECT_TRUE(html.contains(c.markup + QStringLiteral("\">b</span>"))) << html.toStdString();
        EXPECT_FALSE(html.contains(c.markup + QStringLiteral("\">a"))) << html.toStdString();
    }
}

TEST(EditCommander, StylesToggleOnTheSelectionAndUnknownNamesAreIgnored) {
    HtmlEdit editor;
    QTest::keyClicks(&editor, QStringLiteral("word"));
    editor.selectAll();
    editor.commander()->ExecCommand(QStringLiteral("Bold"));
    editor.commander()->ExecCommand(QStringLiteral("Italic"));
    // A command name the commander does not know must change nothing.
    editor.commander()->ExecCommand(QStringLiteral("InsertImage"));
    editor.commander()->ExecCommand(QStringLiteral("bold"));
    const QString both = editor.HTML();
    EXPECT_TRUE(both.contains(QStringLiteral("font-weight:700;"))) << both.toStdString();
    EXPECT_TRUE(both.contains(QStringLiteral("font-style:italic;"))) << both.toStdString();

    // The word is still selected, so these calls toggle both styles off on it.
    editor.commander()->Bold();
    editor.commander()->Italic();
    const QString plain = editor.HTML();
    EXPECT_FALSE(plain.contains(QStringLiteral("font-weight:700;"))) << plain.toStdString();
    EXPECT_FALSE(plain.contains(QStringLiteral("font-style:italic;"))) << plain.toStdString();
    // Formatting commands must never alter the text itself.
    EXPECT_EQ(editor.Text(), QStringLiteral("word"));
}

// The markup of every HTML size reads back at that size in another editor, which
// is how a sent message comes back as the echo in the transcript. Sizes 1 and 7,
// which the engine's own export leaves out, travel as <font size=n>.
TEST(EditCommander, EveryHtmlSizeSurvivesTheMarkup) {
    for (int size = 1; size <= 7; ++size) {
        SCOPED_TRACE(size);
        HtmlEdit input;
        input.commander()->SetFontSize(size);
        QTest::keyClicks(&input, QStringLiteral("x"));
        const QString markup = input.HTML();
        if (size == 1 || size == 7) {
            EXPECT_TRUE(markup.contains(QStringLiteral("<font size=\"%1\">x</font>").arg(size)))
                << markup.toStdString();
        }

        HtmlEdit fresh;
        // Reading the exported markup into a fresh editor must give one run at the same size.
        fresh.SetHTML(markup);
        EXPECT_EQ(htmlSizes(fresh), QList<int>{size});

        HtmlEdit transcript;
        transcript.SetReadOnly(true);
        // Wraps the markup the way a transcript line does, after a timestamp and name, so the size
        // must survive being embedded.
        transcript.AppendHTML(QStringLiteral("09:05:07  [客服]<br>") + markup + QStringLiteral("<br>"));
        EXPECT_EQ(htmlSizeOf(transcript, QStringLiteral("x")), size);
    }
}

TEST(EditCommander, SizesOutsideOneToSevenSetThree) {
    for (int size : {0, 8, -1}) {
        SCOPED_TRACE(size);
        HtmlEdit editor;
        // Setting 7 first means a fallback that kept the previous size would give 7, not the
        // expected 3.
        editor.commander()->SetFontSize(7);
        editor.commander()->SetFontSize(size);
        QTest::keyClicks(&editor, QStringLiteral("x"));
        EXPECT_EQ(htmlSizes(editor), QList<int>{3});
        // Size 3 is exported as the CSS keyword rather than as a font wrapper.
        EXPECT_TRUE(editor.HTML().contains(QStringLiteral("font-size:medium;\">x")))
            << editor.HTML().toStdString();
    }
}

// Sizes 1 and 7 next to other formatting and other sizes in one paragraph: every
// piece keeps its own size and style.
TEST(EditCommander, SmallestAndLargestSizesKeepTheirNeighbours) {
    HtmlEdit input;
    EditCommander &c = *input.commander();
    c.SetFontSize(1);
    c.Bold();
    QTest::keyClicks(&input, QStringLiteral("a"));
    // The second Bold toggles bold off, so "b" carries only size 4.
    c.Bold();
    c.SetFontSize(4);
    QTest::keyClicks(&input, QStringLiteral("b"));
    c.SetFontSize(7);
    c.SetForeColor(QColor(0xff, 0, 0));
    // The "<" checks that text inside a size wrapper is still escaped; "c<d" stays one run since
    // its format does not change mid-word.
    QTest::keyClicks(&input, QStringLiteral("c<d"));
    c.SetFontSize(1);
    QTest::keyClicks(&input, QStringLiteral("e"));
    const QString markup = input.HTML();

    HtmlEdit fresh;
    fresh.SetHTML(markup);
    // Four runs: a at 1 bold, b at 4, c<d at 7 red, e at 1.
    EXPECT_EQ(htmlSizes(fresh), (QList<int>{1, 4, 7, 1})) << markup.toStdString();
    EXPECT_EQ(fresh.Text(), QStringLiteral("abc<de"));
    // The size wrapper sits outside the span that carries the other styles.
    EXPECT_TRUE(
        markup.contains(QStringLiteral("<font size=\"1\"><span style=\" font-weight:700;\">a</span></font>")))
        << markup.toStdString();
    EXPECT_TRUE(markup.contains(
        QStringLiteral("<font size=\"7\"><span style=\" color:#ff0000;\">c&lt;d</span></font>")))
        << markup.toStdString();
}

TEST(HtmlEdit, ClearKeepsTheFormatForTheTextTypedNext) {
    HtmlEdit input;
    // The format is chosen before any text exists, so it lives only in the cursor's current
    // format.
    input.commander()->SetFontSize(5);
    input.commander()->Bold();
    QTest::keyClicks(&input, QStringLiteral("sent"));
    input.Clear();
    EXPECT_TRUE(emptyBody.match(input.HTML()).hasMatch());
    QTest::keyClicks(&input, QStringLiteral("next"));
    // After Clear the next typed text must still be size 5 and bold, so Clear keeps the input
    // format.
    EXPECT_EQ(htmlSizes(input), QList<int>{5});
    EXPECT_TRUE(input.HTML().contains(QStringLiteral("font-weight:700;\">next")));
}

TEST(HtmlEdit, SaveToFileReplacesTheFileWithTheBodyMarkupInGbk) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("20240307091502.HTML"));
    {
        QFile old(name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old content is about 120000 bytes, far larger than the new body, so any bytes left
        // over from not truncating would show up in the checks below.
        old.write(QByteArray("OLD CONTENT ").repeated(10000));
    }
    HtmlEdit editor;
    editor.SetReadOnly(true);
    editor.AppendHTML(QStringLiteral("[V1]09:05:07<br>你好<br>"));
    editor.SaveToFile(name);

    QFile saved(name);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_TRUE(bytes.startsWith("<body")) << bytes.left(40).toStdString();
    EXPECT_TRUE(bytes.endsWith("</body>"));
    EXPECT_FALSE(bytes.contains("OLD CONTENT"));
    EXPECT_TRUE(bytes.contains("[V1]09:05:07"));
    EXPECT_TRUE(bytes.contains("\xC4\xE3\xBA\xC3")); // 你好 in GBK
    EXPECT_FALSE(bytes.contains("\xE4\xBD\xA0"));    // 你 in UTF-8

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Saving to any QIODevice must give exactly the bytes the file got.
    editor.SaveToStream(buffer);
    EXPECT_EQ(buffer.data(), bytes);
}

// A transcript saved from its lines is the file the editor given the same
// fragments saves, byte for byte: empty, plain lines, HTML sizes 1..7 (1 and 7
// through the size markers), font faces, colours and styles, face pictures, a
// fragment without a closing line break, a character only GB18030 holds, and
// an editor font other than the default.
TEST(Transcript, SavesTheBytesTheEditorSavesForTheSameFragments) {
    const QString face = QStringLiteral("http://chat.example.com/img/gb2312/face/900.gif");
    const struct Case {
        const char *name;
        QStringList fragments;
    } cases[] = {
        {"empty", {}},
        {"lines",
         {QStringLiteral("<span style=font-size:12px>[管理员]<br>您好</span><br>"),
          QStringLiteral("[V100]09:05:07<br>你好 <i>there</i> &amp; &lt;x&gt;<br>"),
          QStringLiteral("09:05:09  [管理员]<br><body>答复</body><br>")}},
        {"sizes",
         {QStringLiteral("<font size=1>one</font><font size=2>two</font><br>"),
          QStringLiteral("<font size=\"3\">three</font><font size=4><b>four</b></font><br>"),
          QStringLiteral("<font size=5 color=#ff0000>five</font><font size=6>six</font>"),
          QStringLiteral(
              "<font size=7 face=\"楷体\"><u>seven</u></font> and <font size=1><i>tail</i></font><br>")}},
        {"faces",
         {QStringLiteral("<font face=\"宋体\">宋</font><font face=Arial color=blue>Arial</font><br>"),
          QStringLiteral("<img src=\"%1\"> 笑<br>").arg(face),
          QStringLiteral("<span style=font-size:12px;color:#808080>网络连接已恢复</span><br>")}},
        {"gb18030", {QStringLiteral("€ 😀<br>")}},
    };
    // Each case runs with the default font and with a changed one, since the exported body can
    // depend on the editor font.
    for (const bool ownFont : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ownFont ? " own font" : ""));
            HtmlEdit editor;
            editor.SetReadOnly(true);
            if (ownFont)
                editor.setFont(QFont(QStringLiteral("Courier"), 13, QFont::Bold));
            Transcript transcript;
            for (const QString &fragment : c.fragments) {
                editor.AppendHTML(fragment);
                // Only the markup of the entry matters here; the other fields stay empty.
                transcript.add({TranscriptEntry::Kind::System, {}, {}, fragment});
            }
            // setFont changes the document's default font, and that font is what the transcript is
            // given, so both sides render with the same font.
            const QFont font = editor.document()->defaultFont();
            // The markup must match before the saved bytes are compared.
            EXPECT_EQ(transcript.html(font), editor.HTML());

            QTemporaryDir dir;
            const QString fromEditor = dir.filePath(QStringLiteral("editor.HTML"));
            const QString fromLines = dir.filePath(QStringLiteral("lines.HTML"));
            editor.SaveToFile(fromEditor);
            transcript.saveToFile(fromLines, font);
            QFile a(fromEditor), b(fromLines);
            ASSERT_TRUE(a.open(QIODevice::ReadOnly));
            ASSERT_TRUE(b.open(QIODevice::ReadOnly));
            const QByteArray bytes = a.readAll();
            EXPECT_EQ(b.readAll(), bytes);
            // Sizes 1 and 7 must reach the file through the size markers.
            if (QStringLiteral("sizes") == QLatin1String(c.name)) {
                EXPECT_TRUE(bytes.contains("<font size=\"1\">one</font>")) << bytes.toStdString();
                EXPECT_TRUE(bytes.contains("<font size=\"7\">")) << bytes.toStdString();
            }
        }
    }
    Transcript transcript;
    // The temporary folder lives until the end of the statement, but its "missing" subfolder never
    // exists, so opening the file fails and saveToFile must throw.
    EXPECT_THROW(transcript.saveToFile(QTemporaryDir().filePath(QStringLiteral("missing/x.HTML"))),
                 std::runtime_error);
}

TEST(HtmlEdit, SaveToFileThrowsWhenTheFileCannotBeWritten) {
    QTemporaryDir dir;
    HtmlEdit editor;
    editor.AppendHTML(QStringLiteral("x"));
    // The parent folder does not exist.
    EXPECT_THROW(editor.SaveToFile(dir.filePath(QStringLiteral("missing/save.HTML"))), std::runtime_error);
    // The path names an existing directory, which cannot be opened as a file.
    EXPECT_THROW(editor.SaveToFile(dir.path()), std::runtime_error);
}

// The chat window's layout in small: the editor sits on a tab inside a panel.
struct TabbedWindow {
    QWidget window;
    // Every widget ends up owned by window; addTab reparents first and panel under the tab widget.
    QTabWidget *tabs = new QTabWidget(&window);
    QWidget *panel = new QWidget;
    // The editor sits on the second tab, which is not selected, so it starts hidden.
    HtmlEdit *editor = new HtmlEdit(panel);
    QWidget *first = new QWidget;
    // A second focusable widget to take the focus away from the editor.
    QLineEdit *other = new QLineEdit(&window);

    TabbedWindow() {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(tabs);
        layout->addWidget(other);
        tabs->addTab(first, QStringLiteral("访客一"));
        tabs->addTab(panel, QStringLiteral("访客二"));
        window.show();
        window.activateWindow();
        // The focus tests depend on the window really being active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST(HtmlEdit, CanFocusTestsEnabledParentsButNotVisibility) {
    TabbedWindow w;
    // Hidden but enabled, which is the case CanFocus has to accept.
    ASSERT_FALSE(w.editor->isVisible());
    EXPECT_TRUE(w.editor->CanFocus());
    w.editor->SetFocus(); // on the unselected tab: no error, focus waits for the tab

    w.window.setEnabled(false); // the window itself is not asked
    EXPECT_TRUE(w.editor->CanFocus());
    w.window.setEnabled(true);

    // A disabled ancestor below the window makes the editor unfocusable.
    w.panel->setEnabled(false);
    EXPECT_FALSE(w.editor->CanFocus());
    w.panel->setEnabled(true);
    w.editor->setEnabled(false);
    EXPECT_FALSE(w.editor->CanFocus());

    HtmlEdit alone; // no window around it to focus in
    EXPECT_FALSE(alone.CanFocus());
}

TEST(HtmlEdit, SetFocusAndEveryCommandLeaveTheFocusInTheEditor) {
    TabbedWindow w;
    // Selecting the editor's tab makes it visible, so focus can really land in it.
    w.tabs->setCurrentWidget(w.panel);
    QApplication::processEvents();
    const std::function<void()> steps[] = {
        [&] { w.editor->SetFocus(); },
        [&] { w.editor->commander()->Underline(); },
        [&] { w.editor->commander()->SetFontSize(2); },
        [&] { w.editor->commander()->SetFontName(QStringLiteral("宋体")); },
        [&] { w.editor->commander()->ScrollToEnd(); },
        [&] { w.editor->commander()->FocusDocument(); },
    };
    for (const auto &step : steps) {
        // Focus is moved away before each step, so every step has to bring it back itself.
        w.other->setFocus();
        ASSERT_NE(QApplication::focusWidget(), w.editor);
        step();
        EXPECT_EQ(QApplication::focusWidget(), w.editor);
    }
}

TEST(EditCommander, ScrollToEndBringsTheLastLineIntoView) {
    HtmlEdit editor;
    editor.SetReadOnly(true);
    // The editor is shown and sized before appending, so the scroll bar range follows the real
    // viewport height.
    render(editor);
    // 200 two-line entries are far taller than the 200-pixel editor, so the bar gets a positive
    // maximum.
    for (int i = 0; i < 200; ++i)
        editor.AppendHTML(QStringLiteral("[V1]09:05:07<br>line %1<br>").arg(i));
    QApplication::processEvents();
    QScrollBar *bar = editor.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Starting at the top means a ScrollToEnd that did nothing would fail.
    bar->setValue(0);
    editor.commander()->ScrollToEnd();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Visitor markup is shown, but the editor fetches nothing it names: no request
// goes out for a remote picture, and a local file is not read.
TEST(HtmlEdit, MarkupFetchesNothingFromTheNetworkOrTheDisk) {
    QTcpServer server;
    // A local server that counts connections; any request for the picture or the link would reach
    // it.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] { ++connections; });

    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("local.png"));
    // A solid red picture on disk; if the editor read the file, the resource would come back red.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture));

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    const QUrl remote(base + QStringLiteral("/x.png"));
    const QUrl local = QUrl::fromLocalFile(picture);
    HtmlEdit editor;
    editor.SetReadOnly(true);
    editor.AppendHTML(
        QStringLiteral("<img src=\"%1\"><img src=\"%2\"><br>").arg(remote.toString(), local.toString()));
    editor.AppendHTML(QStringLiteral("<a href=\"%1/link\">link</a><br>").arg(base));
    render(editor);
    // Gives any request or load time to happen before counting.
    QTest::qWait(300);

    EXPECT_EQ(connections, 0);
    EXPECT_FALSE(server.hasPendingConnections());
    const QImage shown = editor.document()->resource(QTextDocument::ImageResource, local).value<QImage>();
    // The local picture resource is either absent or not the red file.
    EXPECT_TRUE(shown.isNull() || shown.pixelColor(0, 0) != QColor(Qt::red));
    // The remote address stays in the markup even though it was never fetched.
    EXPECT_TRUE(editor.HTML().contains(remote.toString()));
}

TEST(HtmlEdit, FacePicturesComeFromTheBundledPictures) {
    // The bundled picture is looked up in the Qt resource system.
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/faces/900.gif")));
    const QString face = QStringLiteral("http://chat.example.com/img/gb2312/face/900.gif");
    // A face number with no bundled picture; it must still be kept in the markup.
    const QString missing = QStringLiteral("http://chat.example.com/img/gb2312/face/999.gif");
    HtmlEdit editor;
    editor.AppendHTML(QStringLiteral("<img src=\"%1\"><img src=\"%2\">").arg(face, missing));
    render(editor);

    const QImage loaded =
        editor.document()->resource(QTextDocument::ImageResource, QUrl(face)).value<QImage>();
    // Size and centre colour match the bundled picture, not anything downloaded.
    EXPECT_EQ(loaded.size(), QSize(16, 16));
    EXPECT_EQ(loaded.pixelColor(8, 8), QColor(Qt::red));

    // The picture is on screen, and the markup keeps the service's address.
    const QImage screen = editor.viewport()->grab().toImage();
    bool red = false;
    // Scans the top-left 60 by 40 pixels of the viewport, where the first picture is drawn, for a
    // red pixel.
    for (int y = 0; y < 40 && !red; ++y)
        for (int x = 0; x < 60 && !red; ++x)
            red = screen.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_TRUE(red);
    EXPECT_TRUE(editor.HTML().contains(face));
    // The missing picture's address is kept as written.
    EXPECT_TRUE(editor.HTML().contains(missing));
}
