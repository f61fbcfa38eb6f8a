// The store workers on a real SQLite file: what one chat asks is done in the order
// it was asked, one job at a time, while other chats go on beside it; the results
// come back on the thread that asked; nothing comes back once the asker or the
// workers are gone. On a real PostgreSQL server: every worker's connection outlives
// a restart of the server.

#include "host/store/StoreWorkers.h"

#include "tests/support/Printers.h"
#include "tests/support/SharedPostgres.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace host;

class StoreWorkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(store.open(database())) << store.errorString().toStdString();
        store.seedDemo();
    }
    QString database() const { return dir.filePath(QStringLiteral("host.db")); }

    QTemporaryDir dir;
    HostStore store;
};

TEST_F(StoreWorkersTest, EachChatsStatementsRunOneAtATimeInTheirOrderAndAnswerOnTheAskingThread) {
    StoreWorkers workers(store);
    QString error;
    ASSERT_TRUE(workers.start(database(), 3, std::make_shared<SystemClock>(), &error)) << error.toStdString();
    ASSERT_EQ(workers.workers(), 3);

    QStringList chats;
    for (int c = 0; c < 6; ++c)
        chats.append(store.queueChat({HostStore::demoCompanyCode(), {}, {}, QStringLiteral("hi"), {}}));
    ASSERT_FALSE(chats.contains(QString()));

    // The texts of all chats, handed out interleaved.
    constexpr int kTexts = 40;
    std::mutex mutex;
    std::map<QString, int> runningNow, mostAtOnce;
    std::set<std::thread::id> ranOn;
    std::map<QString, QStringList> answered;
    std::set<std::thread::id> answeredOn;
    QObject receiver;
    int pending = 0;
    for (int t = 0; t < kTexts; ++t)
        for (const QString &chat : std::as_const(chats)) {
            const QString text = QStringLiteral("t%1").arg(t);
            ++pending;
            workers.run(
                chat, &receiver,
                [&, chat, text](HostStore &s) {
                    {
                        std::lock_guard lock(mutex);
                        ranOn.insert(std::this_thread::get_id());
                        mostAtOnce[chat] = std::max(mostAtOnce[chat], ++runningNow[chat]);
                    }
                    const bool written = s.addVisitorText(chat, text);
                    std::lock_guard lock(mutex);
                    --runningNow[chat];
                    return written ? text : QString();
                },
                [&, chat](const QString &written) {
                    answered[chat].append(written);
                    answeredOn.insert(std::this_thread::get_id());
                    --pending;
                });
        }
    EXPECT_GT(pending, 0) << "the results come in a later turn of the event loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending == 0; }, 30000));

    QStringList expected;
    for (int t = 0; t < kTexts; ++t)
        expected.append(QStringLiteral("t%1").arg(t));
    for (const QString &chat : std::as_const(chats)) {
        EXPECT_EQ(answered[chat], expected) << chat.toStdString();
        EXPECT_EQ(mostAtOnce[chat], 1) << "one job of a chat at a time";
        const std::optional<VisitorTexts> taken = store.takeVisitorTexts(HostStore::demoCompanyCode(), chat);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->texts, expected) << "stored in order, each once";
    }
    EXPECT_FALSE(ranOn.count(std::this_thread::get_id())) << "not on the asking thread";
    EXPECT_EQ(answeredOn, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(StoreWorkersTest, NothingIsHandedBackOnceTheAskerOrTheWorkersAreGone) {
    StoreWorkers workers(store);
    // Not started: the job runs at once, on the store given.
    int answer = 0;
    workers.run(
        QStringLiteral("k"), nullptr,
        [](HostStore &s) { return int(s.departments(HostStore::demoCompanyCode()).size()); },
        [&](int n) { answer = n; });
    EXPECT_EQ(answer, 0) << "no receiver, no answer";
    QObject receiver;
    workers.run(
        QStringLiteral("k"), &receiver,
        [](HostStore &s) { return int(s.departments(HostStore::demoCompanyCode()).size()); },
        [&](int n) { answer = n; });
    EXPECT_GT(answer, 0) << "answered before run() returned";

    QString error;
    ASSERT_TRUE(workers.start(database(), 2, std::make_shared<SystemClock>(), &error));
    bool late = false;
    {
        QObject gone;
        workers.run(
            QStringLiteral("k"), &gone, [](HostStore &) { return true; }, [&](bool) { late = true; });
    }
    bool answered = false;
    workers.run(
        QStringLiteral("k"), &receiver, [](HostStore &) { return true; }, [&](bool) { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000));
    EXPECT_FALSE(late) << "its receiver went before the answer";

    // Stopped: what was asked and not answered is dropped, and later jobs run at once.
    bool dropped = false;
    workers.run(
        QStringLiteral("k"), &receiver, [](HostStore &) { return true; }, [&](bool) { dropped = true; });
    workers.stop();
    EXPECT_EQ(workers.workers(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dropped);
    bool atOnce = false;
    workers.run(
        QStringLiteral("k"), &receiver, [](HostStore &) { return true; }, [&](bool) { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

TEST_F(StoreWorkersTest, ADatabaseTheWorkersCannotOpenFailsTheStart) {
    StoreWorkers workers(store);
    QString error;
    EXPECT_FALSE(workers.start(dir.filePath(QStringLiteral("missing/folder/host.db")), 2,
                               std::make_shared<SystemClock>(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(workers.workers(), 0);
}

// Each worker finds its connection lost at its first statement after the restart,
// which fails as any call while the server is down does, and is connected again
// for the next.
TEST(StoreWorkersPostgreSQL, EveryWorkerConnectsAgainAfterTheServerRestarted) {
    USE_SHARED_POSTGRES(server);
    const QString database = server->url(server->createDatabase());
    HostStore store;
    ASSERT_TRUE(store.open(database)) << store.errorString().toStdString();
    store.seedDemo();
    constexpr int kWorkers = 3;
    StoreWorkers workers(store);
    QString error;
    ASSERT_TRUE(workers.start(database, kWorkers, std::make_shared<SystemClock>(), &error))
        << error.toStdString();

    // A chat queued by each worker at once: the latch holds each job until all
    // three run, so that every worker takes one.
    QObject receiver;
    const auto queueOnEachWorker = [&] {
        auto together = std::make_shared<std::latch>(kWorkers);
        int answers = 0, queued = 0;
        for (int i = 0; i < kWorkers; ++i)
            workers.run(
                QString(), &receiver,
                [together](HostStore &s) {
                    together->arrive_and_wait();
                    return !s.queueChat({HostStore::demoCompanyCode(), {}, {}, QStringLiteral("hi"), {}})
                                .isEmpty();
                },
                [&](bool ok) {
                    ++answers;
                    queued += ok;
                });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answers == kWorkers; }, 60000));
        return queued;
    };
    EXPECT_EQ(queueOnEachWorker(), kWorkers);
    server->stop();
    server->start();
    EXPECT_EQ(queueOnEachWorker(), 0) << "each finds its connection lost";
    EXPECT_EQ(queueOnEachWorker(), kWorkers) << "and each is connected again";
}

} // namespace
