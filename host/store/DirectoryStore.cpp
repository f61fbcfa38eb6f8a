/*
 * Keeps companies, their agents and their departments in SQL tables through run(), with passwords
 * stored only as hashes from storedHash or handed in ready-made. Most agent calls first turn a
 * company code into companyId and then (company, account) into agentId; a zero id stops addAgent,
 * updateAgent and removeAgent early, while the readers and single-column setters simply match no
 * row. Signing in takes two steps: signInRecord finds the agent by the keys of site account and
 * account, the caller checks the password, and completeSignIn stores a fresher hash if one is
 * given, sets the state and clears the agent's chat refusals.
 */
#include "host/store/DirectoryStore.h"

#include "core/PasswordHash.h"
#include "host/store/AccountKey.h"

#include <exception>

namespace host {

namespace {

// The hash to store for a password; nullopt (reported) when it cannot be computed.
std::optional<PasswordHash> storedHash(const QString &password) {
    // hashPassword may throw; catching here turns that into nullopt, so addAgent and updateAgent
    // answer false and signIn keeps the old hash instead of letting the exception escape.
    try {
        return hashPassword(password);
    } catch (const std::exception &e) {
        qWarning("qorx-host: cannot hash a password: %s", e.what());
        return std::nullopt;
    }
}

} // namespace

bool DirectoryStore::isEmpty() {
    // The answer is true only when the count row is read and is zero; a query that yields no row
    // answers false.
    Rows q = run("SELECT COUNT(*) FROM companies", {});
    return q.next() && q.value(0).toInt() == 0;
}

bool DirectoryStore::addCompany(const Company &c) {
    // An empty site account or code is refused before any SQL runs; a failing insert, such as one
    // a constraint rejects, leaves ok false, which is how seedDemo sees the company already
    // exists.
    if (c.siteAccount.isEmpty() || c.code.isEmpty())
        return false;
    bool ok = false;
    // site_key is stored beside site_account because signInRecord matches companies by the key,
    // not by the account as typed.
    run("INSERT INTO companies(site_account, site_key, code, name, website, contact, email, mobile, "
        "telephone, "
        "fax, address, post_code, qq) VALUES(:site, :key, :code, :name, :web, :contact, :email, :mobile, "
        ":tel, "
        ":fax, :address, :post, :qq)",
        {{":site", c.siteAccount},
         {":key", accountKey(c.siteAccount)},
         {":code", c.code},
         {":name", c.name},
         {":web", c.website},
         {":contact", c.contact},
         {":email", c.email},
         {":mobile", c.mobile},
         {":tel", c.telephone},
         {":fax", c.fax},
         {":address", c.address},
         {":post", c.postCode},
         {":qq", c.qq}},
        &ok);
    return ok;
}

std::optional<QString> DirectoryStore::companyName(const QString &companyCode) {
    Rows q = run("SELECT name FROM companies WHERE code = :code", {{":code", companyCode}});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

std::optional<bool> DirectoryStore::typingPreview(const QString &companyCode) {
    Rows q = run("SELECT typing_preview FROM companies WHERE code = :code", {{":code", companyCode}});
    if (!q.next())
        return std::nullopt;
    // Any nonzero stored value counts as on.
    return q.value(0).toInt() != 0;
}

bool DirectoryStore::setTypingPreview(const QString &companyCode, bool on) {
    // False when no company has that code.
    return run("UPDATE companies SET typing_preview = :on WHERE code = :code",
               {{":on", on ? 1 : 0}, {":code", companyCode}})
               .numRowsAffected() > 0;
}

std::optional<Company> DirectoryStore::company(const QString &companyCode) {
    Rows q = run("SELECT site_account, code, name, website, contact, email, mobile, telephone, fax, "
                 "address, post_code, qq FROM companies WHERE code = :code",
                 {{":code", companyCode}});
    if (!q.next())
        return std::nullopt;
    // The value indexes follow the column order of the SELECT above, so the two must change
    // together.
    Company c;
    c.siteAccount = q.value(0).toString();
    c.code = q.value(1).toString();
    c.name = q.value(2).toString();
    c.website = q.value(3).toString();
    c.contact = q.value(4).toString();
    c.email = q.value(5).toString();
    c.mobile = q.value(6).toString();
    c.telephone = q.value(7).toString();
    c.fax = q.value(8).toString();
    c.address = q.value(9).toString();
    c.postCode = q.value(10).toString();
    c.qq = q.value(11).toString();
    return c;
}

// Only contact details change here; site account, code and name keep their stored values.
bool DirectoryStore::updateCompany(const QString &companyCode, const Company &c) {
    Rows q =
        run("UPDATE companies SET contact = :contact, email = :email, telephone = :tel, mobile = :mobile, "
            "address = :address, fax = :fax, post_code = :post, qq = :qq, website = :web WHERE code = "
            ":code",
            {{":contact", c.contact},
             {":email", c.email},
             {":tel", c.telephone},
             {":mobile", c.mobile},
             {":address", c.address},
             {":fax", c.fax},
             {":post", c.postCode},
             {":qq", c.qq},
             {":web", c.website},
             {":code", companyCode}});
    return q.numRowsAffected() > 0;
}

// A non-null hashed is stored as it is; otherwise the password is hashed here. The password must
// be non-empty even when hashed is given.
bool DirectoryStore::addAgent(const QString &companyCode, const Agent &a, const PasswordHash &hashed) {
    const qint64 company = companyId(companyCode);
    const QString key = accountKey(a.account);
    if (!company || key.isEmpty() || a.password.isEmpty())
        return false;
    const std::optional<PasswordHash> hash = hashed.isNull() ? storedHash(a.password) : hashed;
    if (!hash)
        return false;
    // A name whose key an agent of the company has already is that agent's: the
    // unique index refuses it, and so does the look first where old rows kept the
    // index from being made.
    if (!begin())
        return false;
    // The check and the insert share one transaction, so a duplicate found here rolls back before
    // anything is written.
    Rows taken = run("SELECT 1 FROM agents WHERE company_id = :c AND account_key = :key",
                     {{":c", company}, {":key", key}});
    if (taken.next()) {
        // The query is finished so it holds no open statement when the transaction is ended.
        taken.finish();
        end(false);
        return false;
    }
    taken.finish();
    bool ok = false;
    // The account is stored trimmed, while key comes from the account as given.
    run("INSERT INTO agents(company_id, account, account_key, password_hash, display_name, department, "
        "email, "
        "mobile, is_admin) VALUES(:c, :account, :key, :hash, :name, :department, :email, :mobile, :admin)",
        {{":c", company},
         {":account", a.account.trimmed()},
         {":key", key},
         {":hash", hash->text()},
         {":name", a.displayName},
         {":department", a.department},
         {":email", a.email},
         {":mobile", a.mobile},
         {":admin", a.admin ? 1 : 0}},
        &ok);
    // end(ok) settles the transaction; the answer is true only when both the insert and ending the
    // transaction succeed.
    return end(ok) && ok;
}

bool DirectoryStore::updateAgent(const QString &companyCode, const Agent &a, const PasswordHash &hashed) {
    const qint64 id = agentId(companyId(companyCode), a.account);
    if (!id)
        return false;
    // An empty password leaves the old one in place.
    std::optional<PasswordHash> hash;
    // Choice of hash, in order: the one handed in, else a new hash of a non-empty password, else
    // none, which keeps the stored hash; a password that cannot be hashed fails before anything is
    // written.
    if (!hashed.isNull())
        hash = hashed;
    else if (!a.password.isEmpty() && !(hash = storedHash(a.password)))
        return false;
    bool ok = false;
    run("UPDATE agents SET display_name = :name, department = :department, email = :email, mobile = :mobile, "
        "is_admin = :admin WHERE id = :id",
        {{":name", a.displayName},
         {":department", a.department},
         {":email", a.email},
         {":mobile", a.mobile},
         {":admin", a.admin ? 1 : 0},
         {":id", id}},
        &ok);
    // The password goes in a second statement only after the profile update succeeded; if that
    // statement fails, the answer is false.
    if (ok && hash)
        run("UPDATE agents SET password_hash = :hash WHERE id = :id", {{":hash", hash->text()}, {":id", id}},
            &ok);
    return ok;
}

bool DirectoryStore::removeAgent(const QString &companyCode, const QString &account) {
    const qint64 id = agentId(companyId(companyCode), account);
    if (!id || !begin())
        return false;
    // His sessions and devices go with him: a row number used again (SQLite may)
    // names another agent.
    bool ok = false;
    // Each delete runs only when the one before succeeded; sessions and devices go before the
    // agent row.
    run("DELETE FROM agent_sessions WHERE agent_id = :id", {{":id", id}}, &ok);
    if (ok)
        run("DELETE FROM agent_devices WHERE agent_id = :id", {{":id", id}}, &ok);
    bool removed = false;
    if (ok) {
        Rows q = run("DELETE FROM agents WHERE id = :id", {{":id", id}}, &ok);
        removed = q.numRowsAffected() > 0;
    }
    // The transaction is kept only when every delete succeeded and an agent row was actually
    // deleted; otherwise it is rolled back and the answer is false.
    return end(ok && removed) && removed;
}

std::optional<Agent> DirectoryStore::agent(const QString &companyCode, const QString &account) {
    Rows q =
        run("SELECT account, display_name, email, mobile, is_admin, department FROM agents WHERE id = :id",
            {{":id", agentId(companyId(companyCode), account)}});
    if (!q.next())
        return std::nullopt;
    Agent a;
    a.account = q.value(0).toString();
    a.displayName = q.value(1).toString();
    a.email = q.value(2).toString();
    a.mobile = q.value(3).toString();
    a.admin = q.value(4).toBool();
    a.department = q.value(5).toString();
    return a;
}

// column is pasted into the statement text, not bound, so it must be a fixed column name; the
// callers below pass only the literals "greeting" and "invitation".
bool DirectoryStore::updateAgentText(const char *column, const QString &value, const QString &account,
                                     const QString &companyCode) {
    const QByteArray sql = QByteArray("UPDATE agents SET ") + column + " = :value WHERE id = :id";
    Rows q = run(sql.constData(), {{":value", value}, {":id", agentId(companyId(companyCode), account)}});
    return q.numRowsAffected() > 0;
}

std::optional<SignInRecord> DirectoryStore::signInRecord(const QString &siteAccount, const QString &account) {
    // Both sides are matched by key. When several rows match, the ordering picks the lowest
    // company id and then the lowest agent id.
    Rows q = run("SELECT agents.id, agents.password_hash, companies.code, agents.account FROM agents JOIN "
                 "companies ON companies.id = agents.company_id WHERE companies.site_key = :site AND "
                 "agents.account_key = :account ORDER BY companies.id, agents.id LIMIT 1",
                 {{":site", accountKey(siteAccount)}, {":account", accountKey(account)}});
    if (!q.next())
        return std::nullopt;
    // The values are read in the order agent id, company code, account and hash, against the
    // SELECT order id, hash, code, account.
    return SignInRecord{q.value(0).toLongLong(), q.value(2).toString(), q.value(3).toString(),
                        PasswordHash(q.value(1).toString())};
}

// The three statements run one after another without a transaction and their results are not
// checked; the company code is returned whatever they do.
QString DirectoryStore::completeSignIn(const SignInRecord &record, int state, const PasswordHash &freshHash) {
    const qint64 id = record.agentId;
    // An older hash is replaced now that the password is known; when that fails
    // the old one stays and still works.
    if (!freshHash.isNull())
        run("UPDATE agents SET password_hash = :hash WHERE id = :id",
            {{":hash", freshHash.text()}, {":id", id}});
    run("UPDATE agents SET state = :state WHERE id = :id", {{":state", state}, {":id", id}});
    // A console just started has every chat slot free.
    run("DELETE FROM chat_refusals WHERE agent = :account AND chat_id IN "
        "(SELECT id FROM chats WHERE company_id = (SELECT company_id FROM agents WHERE id = :id))",
        {{":account", record.account}, {":id", id}});
    return record.companyCode;
}

std::optional<QString> DirectoryStore::signIn(const QString &siteAccount, const QString &account,
                                              const QString &password, int state) {
    const std::optional<SignInRecord> record = signInRecord(siteAccount, account);
    // An unknown agent and a wrong password give the same nullopt.
    if (!record || !verifyPassword(record->hash, password))
        return std::nullopt;
    std::optional<PasswordHash> fresh;
    if (passwordNeedsRehash(record->hash))
        fresh = storedHash(password);
    // When no rehash is needed or hashing fails, the null PasswordHash makes completeSignIn leave
    // the stored hash alone.
    return completeSignIn(*record, state, fresh.value_or(PasswordHash()));
}

bool DirectoryStore::setAgentState(const QString &companyCode, const QString &account, int state) {
    Rows q = run("UPDATE agents SET state = :state WHERE id = :id",
                 {{":state", state}, {":id", agentId(companyId(companyCode), account)}});
    return q.numRowsAffected() > 0;
}

int DirectoryStore::agentState(const QString &companyCode, const QString &account) {
    Rows q =
        run("SELECT state FROM agents WHERE id = :id", {{":id", agentId(companyId(companyCode), account)}});
    // -1 marks an agent that is not found.
    return q.next() ? q.value(0).toInt() : -1;
}

QString DirectoryStore::greeting(const QString &companyCode, const QString &account) {
    Rows q = run("SELECT greeting FROM agents WHERE id = :id",
                 {{":id", agentId(companyId(companyCode), account)}});
    // A missing agent and an empty greeting both give an empty string.
    return q.next() ? q.value(0).toString() : QString();
}

QString DirectoryStore::invitation(const QString &companyCode, const QString &account) {
    Rows q = run("SELECT invitation FROM agents WHERE id = :id",
                 {{":id", agentId(companyId(companyCode), account)}});
    return q.next() ? q.value(0).toString() : QString();
}

bool DirectoryStore::setGreeting(const QString &companyCode, const QString &account, const QString &text) {
    return updateAgentText("greeting", text, account, companyCode);
}

bool DirectoryStore::setInvitation(const QString &companyCode, const QString &account, const QString &text) {
    return updateAgentText("invitation", text, account, companyCode);
}

QString DirectoryStore::companyInvitation(const QString &companyCode) {
    // Among agents with a non-empty invitation, those in state 1 come first, then state 2, then
    // admins, then the lowest id. For example, an admin in state 0 and an ordinary agent in state
    // 2 both having invitations yield the ordinary agent's.
    Rows q = run("SELECT invitation FROM agents WHERE company_id = :c AND invitation <> '' "
                 "ORDER BY state = 1 DESC, state = 2 DESC, is_admin DESC, id LIMIT 1",
                 {{":c", companyId(companyCode)}});
    return q.next() ? q.value(0).toString() : QString();
}

QStringList DirectoryStore::departments(const QString &companyCode) {
    // Names come in id order; an unknown company gives an empty list.
    Rows q = run("SELECT name FROM departments WHERE company_id = :c ORDER BY id",
                 {{":c", companyId(companyCode)}});
    QStringList names;
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

bool DirectoryStore::addDepartment(const QString &companyCode, const QString &name) {
    const qint64 company = companyId(companyCode);
    // A blank name is refused, and the name is stored trimmed.
    if (!company || name.trimmed().isEmpty())
        return false;
    bool ok = false;
    run("INSERT INTO departments(company_id, name) VALUES(:c, :name)",
        {{":c", company}, {":name", name.trimmed()}}, &ok);
    return ok;
}

bool DirectoryStore::renameDepartment(const QString &companyCode, const QString &oldName,
                                      const QString &newName) {
    const qint64 company = companyId(companyCode);
    if (!company || newName.trimmed().isEmpty())
        return false;
    // Both names are trimmed, so renaming " 客服部 " to "服务部" finds the stored "客服部".
    Rows q = run("UPDATE departments SET name = :name WHERE company_id = :c AND name = :old",
                 {{":name", newName.trimmed()}, {":c", company}, {":old", oldName.trimmed()}});
    if (q.numRowsAffected() <= 0)
        return false;
    // Agents follow the new name only when a department row was renamed; this update's result is
    // not checked, and the answer is already true.
    run("UPDATE agents SET department = :name WHERE company_id = :c AND department = :old",
        {{":name", newName.trimmed()}, {":c", company}, {":old", oldName.trimmed()}});
    return true;
}

bool DirectoryStore::removeDepartment(const QString &companyCode, const QString &name) {
    // Agents keep the removed department's name in their own department field.
    Rows q = run("DELETE FROM departments WHERE company_id = :c AND name = :name",
                 {{":c", companyId(companyCode)}, {":name", name.trimmed()}});
    return q.numRowsAffected() > 0;
}

} // namespace host
