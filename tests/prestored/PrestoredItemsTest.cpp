// The pre-stored items of both tables over a copy of the delivered database:
// the title test, the trimmed personal items, the choice that an edit needs,
// the delete of the current row, what a picker inserts, and the failures.
#include "console/prestored/PrestoredItems.h"
#include "tests/data/DatabaseCopy.h"

#include <gtest/gtest.h>

namespace {

struct Table {
    PrestoredKind kind;
    const char *table, *title, *content;
};
const Table Tables[] = {{PrestoredKind::Messages, "预存消息", "消息标题", "内容"},
                        {PrestoredKind::Pages, "预存网页", "网页标题", "网址"}};

struct ItemsDb : DatabaseCopy {
    const Table &t;
    PrestoredItems items;
    // Rows (title, content, kind) put into the table before it is listed.
    ItemsDb(const Table &table, const QList<QStringList> &rows)
        : t(table)
        , items(table.kind,
                table.kind == PrestoredKind::Messages ? dm->prestoredMessages : dm->prestoredPages,
                table.kind == PrestoredKind::Messages ? dm->prestoredMessageEdit : dm->prestoredPageEdit) {
        for (const QStringList &r : rows)
            sql(QStringLiteral("insert into %1(%2,%3,类型) values('%4','%5','%6')")
                    .arg(u(t.table), u(t.title), u(t.content), r[0], r[1], r[2]));
        items.list();
    }
    static QString u(const char *text) { return QString::fromUtf8(text); }
    QList<QStringList> stored() {
        QSqlQuery q = sql(QStringLiteral("select %1,%2,类型 from %3 order by 编号")
                              .arg(u(t.title), u(t.content), u(t.table)));
        QList<QStringList> out;
        while (q.next())
            out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
        return out;
    }
    QStringList listedTitles() {
        QStringList out;
        DataQuery *q = items.listing();
        for (int r = 0; r < q->RecordCount(); ++r) {
            q->SetCurrentRow(r);
            out << q->FieldText(u(t.title));
        }
        return out;
    }
    void choose(int row) {
        items.listing()->SetCurrentRow(row);
        ASSERT_TRUE(items.chooseCurrent());
    }
};

using Outcome = PrestoredItems::Outcome;

} // namespace

TEST(PrestoredItems, AddTestsTheTitleAndStoresTrimmedPersonalItems) {
    for (const Table &t : Tables) {
        SCOPED_TRACE(t.table);
        ItemsDb db(t, {{"Hello", "x", "系统预存"}, {"报价", "y", "系统预存"}});
        EXPECT_EQ(db.items.add(QStringLiteral("   "), QStringLiteral("c")), Outcome::Refused);
        EXPECT_EQ(db.items.add(QStringLiteral("t"), QStringLiteral(" \n ")), Outcome::Refused);

        // The database decides the letter case; the listing then shows that title.
        EXPECT_EQ(db.items.add(QStringLiteral(" HELLO "), QStringLiteral("z")), Outcome::TitleTaken);
        EXPECT_EQ(db.listedTitles(), QStringList{"Hello"});

        EXPECT_EQ(db.items.add(QStringLiteral("  新的  "), QStringLiteral("  x  ")), Outcome::Done);
        EXPECT_EQ(db.stored().last(), (QStringList{"新的", "x", "个人预存"}));
        db.items.list();
        EXPECT_EQ(db.listedTitles(), (QStringList{"Hello", "报价", "新的"}));
        // What is added is not chosen: an edit needs a choice.
        EXPECT_EQ(db.items.edit(QStringLiteral("a"), QStringLiteral("b")), Outcome::NoSelection);
    }
}

TEST(PrestoredItems, EditMakesTheChosenRowPersonalAndDeleteTakesTheCurrentRow) {
    for (const Table &t : Tables) {
        SCOPED_TRACE(t.table);
        ItemsDb db(
            t,
            {{"问候", "您好", "系统预存"}, {"报价", "请稍候", "常见问题"}, {"再见", "欢迎再来", "个人预存"}});
        db.choose(0);
        EXPECT_EQ(db.items.text(ItemsDb::u(t.content)), QStringLiteral("您好"));
        EXPECT_EQ(db.items.valueToInsert(), QStringLiteral("您好"));
        EXPECT_EQ(db.items.edit(QStringLiteral("x"), QStringLiteral(" ")), Outcome::NoSelection);
        EXPECT_EQ(db.items.edit(QStringLiteral(" 报价 "), QStringLiteral(" 您好！ ")), Outcome::Done);
        EXPECT_EQ(db.stored()[0], (QStringList{"报价", "您好！", "个人预存"}));
        EXPECT_TRUE(db.items.chosenNumber().isEmpty());

        // The current row goes, whatever was chosen.
        db.choose(0);
        db.items.listing()->SetCurrentRow(2);
        EXPECT_EQ(db.items.removeCurrent(), Outcome::Done);
        EXPECT_EQ(db.stored().size(), 2);
        EXPECT_EQ(db.stored().last()[0], QStringLiteral("报价"));
        EXPECT_EQ(db.listedTitles().size(), 2);
        EXPECT_TRUE(db.items.chosenNumber().isEmpty());

        db.sql(QStringLiteral("delete from %1").arg(ItemsDb::u(t.table)));
        db.items.list();
        EXPECT_EQ(db.items.removeCurrent(), Outcome::NoSelection);
        EXPECT_FALSE(db.items.chooseCurrent());
        EXPECT_FALSE(db.items.hasCurrent());
        EXPECT_TRUE(db.items.valueToInsert().isEmpty());
    }
}

TEST(PrestoredItems, FailedChangesKeepTheChoice) {
    for (const Table &t : Tables) {
        SCOPED_TRACE(t.table);
        ItemsDb db(t, {{"问候", "您好", "系统预存"}});
        db.choose(0);
        db.refuse(ItemsDb::u(t.table), "insert");
        db.refuse(ItemsDb::u(t.table), "update");
        EXPECT_EQ(db.items.add(QStringLiteral("新的"), QStringLiteral("内容")), Outcome::Failed);
        EXPECT_EQ(db.items.edit(QStringLiteral("新的"), QStringLiteral("内容")), Outcome::Failed);
        EXPECT_FALSE(db.items.chosenNumber().isEmpty());
        EXPECT_EQ(db.stored(), (QList<QStringList>{{"问候", "您好", "系统预存"}}));
    }
}

TEST(PrestoredItems, APickerListsItsOwnQueryAndInsertsTheTablesValue) {
    DatabaseCopy db;
    db.sql(QStringLiteral("insert into 预存网页(网址,网页标题) values('http://a','甲')"));
    std::unique_ptr<DataQuery> own(db.dm->newQuery(QStringLiteral("picker"), nullptr));
    PrestoredItems pages(PrestoredKind::Pages, own.get());
    EXPECT_FALSE(pages.hasCurrent());
    pages.list();
    EXPECT_EQ(own->SQL(), PrestoredItems::listStatement(PrestoredKind::Pages));
    EXPECT_EQ(pages.valueToInsert(), QStringLiteral("http://a"));
    EXPECT_EQ(PrestoredItems::insertedColumn(PrestoredKind::Messages), QStringLiteral("内容"));
    EXPECT_EQ(pages.edit(QStringLiteral("a"), QStringLiteral("b")), Outcome::NoSelection);
}
