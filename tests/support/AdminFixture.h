#pragma once

// A logged-in console against the local service host: a real copy of qorv.mdb
// in a temporary working folder, the SOAP clients pointed at qorx-host, the
// login made through CheckUser, the personal options window created hidden as
// at start-up, and the console window built (shown only when a test asks).

#include "console/options/PersonalOptionsWindow.h"
#include "console/service/ServiceFactory.h"
#include "tests/support/ConsoleTestBed.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"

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

// A console logged in against its own qorx-host.
struct HostConsole : ConsoleTestBed {
    HostProcess host;
    DataModule *dm = nullptr;
    LoginWindow *login = nullptr;
    ChatWindow *chat = nullptr;
    PersonalOptionsWindow *sz = nullptr;
    ConsoleWindow *main = nullptr;

    explicit HostConsole(const QString &typedAccount = QStringLiteral("admin"),
                         const QString &password = QStringLiteral("admin123")) {
        DeploySettings deploy;
        deploy.serviceBase = host.baseUrl();
        deploy.makerSite = host.baseUrl();
        deploy.events = false; // these tests drive the polls
        deploy.timeouts = {2000, 5000};
        ctx.useServices(deploy);
        assemble();
        dm = &assembly->data();
        login = &assembly->login();
        chat = &assembly->chat();
        sz = &assembly->options();
        if (!logIn(QStringLiteral("demo"), typedAccount, password) ||
            ctx.session.companyCode != QLatin1String("C1001"))
            throw std::runtime_error("the login against qorx-host failed");
        main = assembly->console();
        prompter.shown.clear();
        host.clearCalls();
    }
    // The windows go before the host they talk to.
    ~HostConsole() { assembly.reset(); }

    template <typename T> T *in(QWidget *window, const char *name) {
        T *w = window->findChild<T *>(QLatin1String(name));
        if (!w)
            throw std::runtime_error(std::string("no control ") + name);
        return w;
    }
    template <typename T> T *ctl(const char *name) { return in<T>(main, name); }
    template <typename T> T *opt(const char *name) { return in<T>(sz, name); }

    // The values of one column of a local table, in key order.
    QStringList column(const QString &table, const QString &name) {
        QSqlQuery q(dm->con);
        q.exec(QStringLiteral("select %1 from %2 order by 编号").arg(name, table));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    // What a grid shows in its column of that title, top to bottom.
    static QStringList shown(QTableView *grid, const QString &title) {
        QAbstractItemModel *m = grid->model();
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
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (!h->isSectionHidden(logical))
                out << grid->model()->headerData(logical, Qt::Horizontal).toString();
        }
        return out;
    }

    // Clicks the grid's row holding the text in the column of that title.
    static void clickRow(QTableView *grid, const QString &title, const QString &text) {
        const int row = int(shown(grid, title).indexOf(text));
        if (row < 0)
            throw std::runtime_error("no such row");
        QAbstractItemModel *m = grid->model();
        int column = 0;
        while (grid->horizontalHeader()->isSectionHidden(column))
            ++column;
        const QRect cell = grid->visualRect(m->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
};
