#include "host/store/LoginStore.h"

namespace host {

bool LoginStore::saveLogin(const QString &address, const StoredLogin &login, qint64 seen) {
    bool ok = false;
    run("INSERT INTO agent_logins(address, company, account, last_seen) VALUES(:address, :company, :account, "
        ":seen) ON CONFLICT(address, company, account) DO UPDATE SET last_seen = excluded.last_seen",
        {{":address", address}, {":company", login.company}, {":account", login.account}, {":seen", seen}},
        &ok);
    return ok;
}

bool LoginStore::removeLogin(const QString &address, const StoredLogin &login) {
    return run("DELETE FROM agent_logins WHERE address = :address AND company = :company AND account = "
               ":account",
               {{":address", address}, {":company", login.company}, {":account", login.account.trimmed()}})
               .numRowsAffected() > 0;
}

QList<StoredLogin> LoginStore::logins(const QString &address, const QString &company, qint64 expired) {
    Rows q = company.isNull()
                 ? run("SELECT company, account FROM agent_logins WHERE address = :address AND last_seen > "
                       ":expired ORDER BY id",
                       {{":address", address}, {":expired", expired}})
                 : run("SELECT company, account FROM agent_logins WHERE address = :address AND company = "
                       ":company AND last_seen > :expired ORDER BY id",
                       {{":address", address}, {":company", company}, {":expired", expired}});
    QList<StoredLogin> list;
    while (q.next())
        list.append({q.value(0).toString(), q.value(1).toString()});
    return list;
}

void LoginStore::touchLogins(const QString &address, const QString &company, qint64 expired, qint64 seen) {
    run("UPDATE agent_logins SET last_seen = :seen WHERE address = :address AND company = :company AND "
        "last_seen > :expired",
        {{":seen", seen}, {":address", address}, {":company", company}, {":expired", expired}});
}

void LoginStore::removeLoginsBefore(qint64 expired) {
    run("DELETE FROM agent_logins WHERE last_seen <= :expired", {{":expired", expired}});
}

} // namespace host
