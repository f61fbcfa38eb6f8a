// The mailbox over a copy of the delivered database: its two views, the
// message chosen, the reply mark and the delete with their failures, and the
// workbook of the listing.
#include "console/mailbox/Mailbox.h"
#include "console/data/Statements.h"
#include "tests/data/DatabaseCopy.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Fixture that puts a Mailbox on the copied database's data module. The Mailbox is built before
// the constructor body inserts rows, so nothing is listed until a test calls showUnreplied,
// listByDate or showFetched.
struct MailDb : DatabaseCopy {
    Mailbox mailbox{dm.get()};
    // Messages 留言编号 1 … n, left on the days given; 回复 "0".
    explicit MailDb(const QStringList &days) {
        // Message ids count from 1 in the order of the days, and each id also forms 访客ID and 访客姓名.
        // For example, days {"2024-01-15", "2024-01-16"} give ids "1" and "2", visitors "V1"/"访客1"
        // and "V2"/"访客2", and none of them is replied.
        for (int i = 0; i < days.size(); ++i)
            sql(QStringLiteral("insert into 留言信箱(留言编号,访客ID,留言时间,访客姓名,回复) "
                               "values('%1','V%1','%2','访客%1','0')")
                    .arg(i + 1)
                    .arg(days[i]));
    }
    // The 留言编号 of the listed messages, in order.
    QStringList listed() {
        QStringList out;
        DataQuery *q = mailbox.listing();
        // Fields are read by moving the listing's current row. After this walk the cursor rests on
        // the last row, so choose() sets it again before choosing.
        for (int r = 0; r < q->RecordCount(); ++r) {
            q->SetCurrentRow(r);
            out << q->FieldText(QStringLiteral("留言编号"));
        }
        return out;
    }
    // Makes the listed message of that 留言编号 current and chooses it.
    void choose(const QString &id) {
        // indexOf gives -1 when the id is not listed. The assertion then reports the id, and
        // returns only from this helper, not from the test.
        const int row = int(listed().indexOf(id));
        ASSERT_GE(row, 0) << id.toStdString();
        mailbox.listing()->SetCurrentRow(row);
        // chooseCurrent returns false on an empty listing (see the end of the reply/delete test),
        // so this also asserts that the listing has rows.
        ASSERT_TRUE(mailbox.chooseCurrent());
    }
    // 编号 is the table's own row number, not 留言编号. chosenNumber() is compared against it.
    QString numberOf(const QString &id) {
        return column(QStringLiteral("select 编号 from 留言信箱 where 留言编号='%1'").arg(id)).value(0);
    }
};

} // namespace

TEST(Mailbox, ListsTheUnrepliedOnesOrTheDaysAskedFor) {
    MailDb db({"2024-01-14", "2024-01-15", "2024-01-16"});
    // Marking message 2 replied leaves ids "1" and "3" for the unreplied view.
    db.sql(QStringLiteral("update 留言信箱 set 回复='1' where 留言编号='2'"));
    db.mailbox.showUnreplied();
    EXPECT_EQ(db.listed(), (QStringList{"1", "3"}));

    const QDate d14(2024, 1, 14), d15(2024, 1, 15), d16(2024, 1, 16);
    struct Case {
        std::optional<QDate> first, last;
        Mailbox::DateView view;
        QStringList listed;
    };
    // Both bounds count as whole days: d15 to d15 lists "2". A valid range with no messages gives
    // Empty. A reversed range, or a missing bound on either side, gives Refused.
    const Case cases[] = {
        {d15, d15, Mailbox::DateView::Listed, {"2"}},
        {d14, d16, Mailbox::DateView::Listed, {"1", "2", "3"}},
        {QDate(2024, 2, 1), QDate(2024, 2, 2), Mailbox::DateView::Empty, {}},
        {d16, d15, Mailbox::DateView::Refused, {}},
        {std::nullopt, d16, Mailbox::DateView::Refused, {}},
        {d14, std::nullopt, Mailbox::DateView::Refused, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << k.first.value_or(QDate()).toString().toStdString() << " - "
                                          << k.last.value_or(QDate()).toString().toStdString());
        // Each case starts from the unreplied view, so a Refused case can show that the view's
        // query was left unchanged.
        db.mailbox.showUnreplied();
        EXPECT_EQ(db.mailbox.listByDate(k.first, k.last), k.view);
        if (k.view == Mailbox::DateView::Refused) {
            EXPECT_EQ(db.mailbox.listing()->SQL(), statements::SelectMailByReplied) << "the view stays";
            continue;
        }
        EXPECT_EQ(db.mailbox.listing()->SQL(), statements::SelectMailByDate);
        EXPECT_EQ(db.listed(), k.listed);
    }
}

TEST(Mailbox, TheReplyKeepsTheChoiceAndTheDeleteUsesItUp) {
    MailDb db({"2024-01-15", "2024-01-16"});
    db.mailbox.showUnreplied();
    // Nothing has been chosen yet, so neither change touches the table.
    EXPECT_EQ(db.mailbox.markReplied(), Mailbox::Outcome::NoSelection);
    EXPECT_EQ(db.mailbox.deleteChosen(), Mailbox::Outcome::NoSelection);

    db.choose(QStringLiteral("2"));
    EXPECT_EQ(db.mailbox.chosenNumber(), db.numberOf(QStringLiteral("2")));
    EXPECT_EQ(db.mailbox.text(QStringLiteral("访客姓名")), QStringLiteral("访客2"));

    // From the date view, a reply goes back to the unreplied view; twice is fine.
    db.mailbox.listByDate(QDate(2024, 1, 1), QDate(2024, 1, 31));
    // The second reply finds the choice still kept and marks it again, with the same Done.
    EXPECT_EQ(db.mailbox.markReplied(), Mailbox::Outcome::Done);
    EXPECT_EQ(db.mailbox.markReplied(), Mailbox::Outcome::Done);
    EXPECT_EQ(db.column(QStringLiteral("select 回复 from 留言信箱 order by 留言编号")),
              (QStringList{"0", "1"}));
    EXPECT_EQ(db.mailbox.listing()->SQL(), statements::SelectMailByReplied);
    EXPECT_EQ(db.listed(), QStringList{"1"});

    // The kept choice is deleted although it is no longer listed; then it is gone.
    const QString kept = db.mailbox.chosenNumber();
    // The reply kept the choice even though the unreplied view no longer lists message 2.
    EXPECT_FALSE(kept.isEmpty());
    // The delete goes by the kept number rather than by a listed row, then clears the choice.
    EXPECT_EQ(db.mailbox.deleteChosen(), Mailbox::Outcome::Done);
    EXPECT_TRUE(db.mailbox.chosenNumber().isEmpty());
    EXPECT_EQ(db.column(QStringLiteral("select 留言编号 from 留言信箱")), QStringList{"1"});
    EXPECT_EQ(db.mailbox.deleteChosen(), Mailbox::Outcome::NoSelection);

    // An empty listing chooses nothing.
    db.sql(QStringLiteral("delete from 留言信箱"));
    db.mailbox.showUnreplied();
    // hasRows is false here, and chooseCurrent refuses.
    EXPECT_FALSE(db.mailbox.chooseCurrent());
    EXPECT_FALSE(db.mailbox.hasRows());
}

TEST(Mailbox, NewMessagesKeepTheChoiceByItsNumberUntilItGoes) {
    struct Case {
        const char *what;
        const char *elsewhere; // done to the file by another hand before the refresh
        QStringList listed;
        int row; // of the choice after the refresh; -1: nothing chosen
    };
    // In "rows move", replying to message 1 drops it from the unreplied view, so the choice
    // (message 2) moves from row 1 to row 0. In "the choice goes", deleting message 2 leaves no
    // match for the kept number. In both cases message 4 arrives as new.
    const Case cases[] = {
        {"rows move", "update 留言信箱 set 回复='1' where 留言编号='1'", {"2", "3", "4"}, 0},
        {"the choice goes", "delete from 留言信箱 where 留言编号='2'", {"1", "3", "4"}, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        MailDb db({"2024-01-15", "2024-01-16", "2024-01-17"});
        db.mailbox.showUnreplied();
        db.choose(QStringLiteral("2"));
        const QString number = db.mailbox.chosenNumber();
        db.sql(QString::fromUtf8(k.elsewhere));
        // The new message has no 访客ID or 留言时间, yet it still lists.
        db.sql(QStringLiteral("insert into 留言信箱(留言编号,访客姓名,回复) values('4','访客4','0')"));

        db.mailbox.showFetched();
        EXPECT_EQ(db.listed(), k.listed);
        EXPECT_EQ(db.mailbox.chosenRow(), k.row);
        if (k.row < 0) {
            EXPECT_TRUE(db.mailbox.chosenNumber().isEmpty());
            EXPECT_TRUE(db.mailbox.text(QStringLiteral("访客姓名")).isEmpty());
            EXPECT_EQ(db.mailbox.markReplied(), Mailbox::Outcome::NoSelection);
            EXPECT_EQ(db.mailbox.deleteChosen(), Mailbox::Outcome::NoSelection);
            continue;
        }
        EXPECT_EQ(db.mailbox.chosenNumber(), number);
        EXPECT_EQ(db.mailbox.text(QStringLiteral("访客姓名")), QStringLiteral("访客2"));
        // The second showFetched checks that the listing's cursor follows the chosen row, not just
        // chosenRow().
        db.mailbox.showFetched(); // the listing's cursor is put on the choice
        EXPECT_EQ(db.mailbox.listing()->CurrentRow(), k.row);
    }

    // A choice the unreplied view did not list before (kept after its reply)
    // stays; a view by date is left as it is.
    MailDb db({"2024-01-15", "2024-01-16"});
    db.mailbox.showUnreplied();
    db.choose(QStringLiteral("1"));
    // After the reply, message 1 leaves the unreplied view, but the choice is kept.
    ASSERT_EQ(db.mailbox.markReplied(), Mailbox::Outcome::Done);
    db.mailbox.showFetched();
    EXPECT_FALSE(db.mailbox.chosenNumber().isEmpty());
    // showFetched keeps a choice it cannot find in the view, reporting row -1 instead of clearing
    // it.
    EXPECT_EQ(db.mailbox.chosenRow(), -1);
    db.mailbox.listByDate(QDate(2024, 1, 1), QDate(2024, 1, 31));
    // The date view lists both messages, so the kept choice is found again at row 0.
    EXPECT_EQ(db.mailbox.chosenRow(), 0);
    db.mailbox.showFetched();
    EXPECT_EQ(db.mailbox.listing()->SQL(), statements::SelectMailByDate);
}

TEST(Mailbox, FailedChangesSaySoAndTheDeleteStillUsesUpTheChoice) {
    {
        MailDb db({"2024-01-15"});
        db.mailbox.showUnreplied();
        db.choose(QStringLiteral("1"));
        // The copied table is set to refuse updates, so markReplied reports Failed.
        db.refuse(QStringLiteral("留言信箱"), "update");
        EXPECT_EQ(db.mailbox.markReplied(), Mailbox::Outcome::Failed);
        // A failed reply keeps the choice, so the user can try again.
        EXPECT_EQ(db.mailbox.chosenNumber(), db.numberOf(QStringLiteral("1")));
    }
    {
        MailDb db({"2024-01-15"});
        db.mailbox.listByDate(QDate(2024, 1, 1), QDate(2024, 1, 31));
        db.choose(QStringLiteral("1"));
        db.refuse(QStringLiteral("留言信箱"), "delete");
        EXPECT_EQ(db.mailbox.deleteChosen(), Mailbox::Outcome::Failed);
        // A failed delete still clears the choice and returns to the unreplied view, where message
        // 1 is still listed.
        EXPECT_TRUE(db.mailbox.chosenNumber().isEmpty());
        EXPECT_EQ(db.mailbox.listing()->SQL(), statements::SelectMailByReplied);
        EXPECT_EQ(db.listed(), QStringList{"1"});
    }
}

TEST(Mailbox, TheListingIsWrittenToAWorkbook) {
    MailDb db({"2024-01-15", "2024-01-16"});
    db.mailbox.showUnreplied();
    const QString file = db.dir.filePath(QStringLiteral("留言.xlsx"));
    QList<int> done;
    // The callback records each progress count it is given. The last count, 2, equals the number
    // of listed rows.
    EXPECT_EQ(db.mailbox.exportListing(file, {QStringLiteral("回复"), QStringLiteral("留言编号")},
                                       [&done](int n, int) { done << n; }),
              mailbox::ExportResult::Saved);
    EXPECT_GT(QFileInfo(file).size(), 0);
    ASSERT_FALSE(done.isEmpty());
    EXPECT_EQ(done.last(), 2);
    // An empty file name cannot be saved, and the progress callback may be left out.
    EXPECT_EQ(db.mailbox.exportListing(QString(), {}), mailbox::ExportResult::SaveFailed);
}
