/*
 * Builds a logged-in console against a real service host process for end-to-end tests. The
 * constructor copies the database named by QORV_MDB into a temporary folder and makes that folder
 * current, then points the context's clients at the host. It logs in through the login window's
 * own button handler and builds the console window last. Every window is built from the shared
 * ctx, and the destructor releases them in reverse before restoring the working directory. The in,
 * ctl and opt helpers find controls by object name and throw when one is absent; column, shown,
 * titles and clickRow read tables and grids as the operator would.
 */
#pragma once

// A logged-in console against the local service host: a real copy of qorv.mdb
// in a temporary working folder, the SOAP clients pointed at qorx-host, the
// login made through CheckUser, the personal options window created hidden as
// at start-up, and the console window built (shown only when a test asks).

#include "console/session/AppContext.h"
#include "core/Clock.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"
#include "tests/support/RecordingPrompter.h"
#include "console/service/ServiceFactory.h"
#include "console/chat/ChatWindow.h"
#include "console/data/DataModule.h"
#include "console/session/LoginWindow.h"
#include "console/main/ConsoleWindow.h"
#include "console/options/PersonalOptionsWindow.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

// Pins the console's notion of now, so any time stamp the code under test writes is predictable.
struct AdminFixedClock : Clock {
    QDateTime now() const override { return QDateTime(QDate(2024, 3, 7), QTime(9, 5, 7)); }
};

struct HostConsole {
    HostProcess host;
    // Holds the copied database and, once made current, every file the console writes by relative
    // path.
    QTemporaryDir dir;
    // Captured as the member is built, before the constructor changes directory, so the destructor
    // can put it back.
    QString previous = QDir::currentPath();
    RecordingPrompter prompter;
    AdminFixedClock clock;
    // Declared before the window pointers, so every window built from it is destroyed before it.
    AppContext ctx;
    // ctx.quit only increments this, so a test can check how often the console asked to quit.
    int quits = 0;
    std::unique_ptr<DataModule> dm;
    std::unique_ptr<LoginWindow> login;
    std::unique_ptr<ChatWindow> chat;
    std::unique_ptr<PersonalOptionsWindow> sz;
    std::unique_ptr<ConsoleWindow> main;

    explicit HostConsole(const QString &typedAccount = QStringLiteral("admin"),
                         const QString &password = QStringLiteral("admin123")) {
        const QString mdb = dir.filePath(QStringLiteral("qorv.mdb"));
        // The copy may carry the source's permissions, so the next line makes it readable and
        // writable by the owner before the console opens it.
        QFile::copy(QStringLiteral(QORV_MDB), mdb);
        QFile::setPermissions(mdb, QFile::ReadOwner | QFile::WriteOwner);
        QDir::setCurrent(dir.path());
        DeploySettings deploy;
        deploy.serviceBase = host.baseUrl();
        deploy.makerSite = host.baseUrl();
        deploy.timeouts = {2000, 5000};
        // Set before any window is built from ctx, so their clients reach the host process.
        ctx.useServices(deploy);
        ctx.prompter = &prompter;
        ctx.clock = &clock;
        ctx.programDir = dir.path();
        ctx.quit = [this] { ++quits; };
        dm = std::make_unique<DataModule>();
        ctx.dm = dm.get();
        login = std::make_unique<LoginWindow>(ctx);
        chat = std::make_unique<ChatWindow>(ctx);
        sz = std::make_unique<PersonalOptionsWindow>(ctx);
        ctx.sz = sz.get();
        // The form is filled by object name as an operator would: the site field gets demo, the
        // account goes in untrimmed as passed, and the combo box takes its first entry.
        login->findChild<QLineEdit *>("bsSkinEdit1")->setText(QStringLiteral("demo"));
        login->findChild<QLineEdit *>("bsSkinEdit2")->setText(typedAccount);
        login->findChild<QLineEdit *>("bsSkinPasswordEdit1")->setText(password);
        login->findChild<QComboBox *>("bsSkinComboBox1")->setCurrentIndex(0);
        // An empty handler, so nothing beyond this fixture reacts to the successful login.
        login->onLoggedIn = [](LoginWindow *) {};
        login->bsSkinButton1Click();
        // C1001 is the company code the host gives this account; anything else means the login did
        // not complete, and throwing stops the test at construction instead of letting it fail
        // later.
        if (ctx.session.companyCode != QLatin1String("C1001"))
            throw std::runtime_error("the login against qorx-host failed");
        // Drops the login's messages, so a test's prompter checks see only its own.
        prompter.shown.clear();
        // Built only after login, from the filled session; chat is declared before main, so it
        // outlives the console built over it.
        main = std::make_unique<ConsoleWindow>(ctx, *chat);
        // Forgets the login's and start-up's calls, so host.calls in a test sees just that test's
        // traffic.
        host.clearCalls();
    }
    ~HostConsole() {
        main.reset();
        // Cleared before the options window is freed, so ctx never points at a destroyed window.
        ctx.sz = nullptr;
        sz.reset();
        chat.reset();
        QDir::setCurrent(previous);
    }

    // Throwing turns a renamed or absent control into an immediate test error instead of a null
    // dereference.
    template <typename T> T *in(QWidget *window, const char *name) {
        T *w = window->findChild<T *>(QLatin1String(name));
        if (!w)
            throw std::runtime_error(std::string("no control ") + name);
        return w;
    }
    template <typename T> T *ctl(const char *name) { return in<T>(main.get(), name); }
    template <typename T> T *opt(const char *name) { return in<T>(sz.get(), name); }

    // The values of one column of a local table, in key order.
    QStringList column(const QString &table, const QString &name) {
        QSqlQuery q(dm->con);
        // Names are pasted into the SQL unquoted, and each table passed must have a 编号 column; a
        // failed query or empty table gives an empty list.
        q.exec(QStringLiteral("select %1 from %2 order by 编号").arg(name, table));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    // What a grid shows in its column of that title, top to bottom.
    static QStringList shown(QTableView *grid, const QString &title) {
        QAbstractItemModel *m = grid->model();
        // The first column whose header equals title exactly wins; an unknown title gives an empty
        // list, not an error.
        for (int c = 0; c < m->columnCount(); ++c) {
            if (m->headerData(c, Qt::Horizontal).toString() != title)
                continue;
            QStringList out;
            for (int r = 0; r < m->rowCount(); ++r)
                out << m->index(r, c).data().toString();
            return out;
        }
        return {};
    }

    // The grid's titles as the operator sees them, left to right.
    static QStringList titles(QTableView *grid) {
        QHeaderView *h = grid->horizontalHeader();
        QStringList out;
        // Walks visual positions and maps each to its logical section, so a dragged column is
        // listed where it appears and hidden ones are skipped.
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (!h->isSectionHidden(logical))
                out << grid->model()->headerData(logical, Qt::Horizontal).toString();
        }
        return out;
    }

    // Clicks the grid's row holding the text in the column of that title.
    static void clickRow(QTableView *grid, const QString &title, const QString &text) {
        // The row comes from the first match of text in that column, in model order.
        const int row = int(shown(grid, title).indexOf(text));
        if (row < 0)
            throw std::runtime_error("no such row");
        QAbstractItemModel *m = grid->model();
        int column = 0;
        // A hidden column has no visible rectangle, so the click goes to the leftmost shown one.
        while (grid->horizontalHeader()->isSectionHidden(column))
            ++column;
        const QRect cell = grid->visualRect(m->index(row, column));
        // visualRect gives viewport coordinates, so the click is sent to the viewport, not the
        // table.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
};
