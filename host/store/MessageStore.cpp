#include "host/store/MessageStore.h"

#include <algorithm>

namespace host {

std::optional<qint64> MessageStore::addLeftMessage(const LeftMessage &m) {
    const qint64 company = companyId(m.companyCode);
    if (!company)
        return std::nullopt;
    const VisitorDetails &d = m.details;
    // With the event telling the company's agents.
    if (!begin())
        return std::nullopt;
    bool ok = false;
    Rows q = run("INSERT INTO left_messages(company_id, visitor_id, time, name, phone, email, subject, "
                 "content, ip, keyword, browser, engine, resolution, unused, region) VALUES(:company, "
                 ":visitor, :time, :name, :phone, :email, :subject, :content, :ip, :keyword, :browser, "
                 ":engine, :resolution, :unused, :region) RETURNING id",
                 {{":company", company},
                  {":visitor", m.visitorId},
                  {":time", m.time.isEmpty() ? now() : m.time},
                  {":name", m.name},
                  {":phone", m.phone},
                  {":email", m.email},
                  {":subject", m.subject},
                  {":content", m.content},
                  {":ip", d.ip},
                  {":keyword", d.keyword},
                  {":browser", d.browser},
                  {":engine", d.engine},
                  {":resolution", d.resolution},
                  {":unused", m.unused},
                  {":region", d.region}},
                 &ok);
    const qint64 id = ok && q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    if (!end(id && raiseEvent(m.companyCode, {}, "message", {})))
        return std::nullopt;
    return id;
}

QList<LeftMessage> MessageStore::takeLeftMessages(const QString &companyCode, const QString &session) {
    const qint64 company = companyId(companyCode);
    if (!company || session.isEmpty() || !begin())
        return {};
    bool ok = false;
    // What this session was given before has been kept by now: the console asks
    // again only once it has stored the previous answer.
    run("UPDATE left_messages SET fetched = 1 WHERE company_id = :c AND fetched = 0 AND handed_to = :s",
        {{":c", company}, {":s", session}}, &ok);
    if (!ok) {
        end(false);
        return {};
    }
    // Then the messages nobody holds: never handed out, or handed to a session that
    // has ended since without confirming them. Marked and read in one statement, so
    // that each is held by one session at a time, whichever host is asked.
    Rows q =
        run("UPDATE left_messages SET handed_to = :s WHERE company_id = :c AND fetched = 0 AND "
            "(handed_to = '' OR NOT EXISTS (SELECT 1 FROM agent_sessions WHERE "
            "agent_sessions.session_key = left_messages.handed_to)) RETURNING id, visitor_id, time, "
            "name, phone, email, subject, content, ip, keyword, browser, engine, resolution, unused, region",
            {{":c", company}, {":s", session}}, &ok);
    QList<LeftMessage> messages;
    while (q.next()) {
        LeftMessage m;
        m.id = q.value(0).toLongLong();
        m.companyCode = companyCode;
        m.visitorId = q.value(1).toString();
        m.time = q.value(2).toString();
        m.name = q.value(3).toString();
        m.phone = q.value(4).toString();
        m.email = q.value(5).toString();
        m.subject = q.value(6).toString();
        m.content = q.value(7).toString();
        m.details = {q.value(8).toString(),  q.value(9).toString(),  q.value(10).toString(),
                     q.value(11).toString(), q.value(12).toString(), q.value(14).toString()};
        m.unused = q.value(13).toString();
        messages.append(m);
    }
    q.finish();
    if (!end(ok))
        return {};
    std::sort(messages.begin(), messages.end(),
              [](const LeftMessage &a, const LeftMessage &b) { return a.id < b.id; });
    return messages;
}

bool MessageStore::addNotice(const QString &companyCode, const QString &agent, const QString &text) {
    const qint64 company = companyId(companyCode);
    if (!company)
        return false;
    if (!begin())
        return false;
    bool ok = false;
    run("INSERT INTO notices(company_id, agent, text, created) VALUES(:company, :agent, :text, :created)",
        {{":company", company}, {":agent", agent.trimmed()}, {":text", text}, {":created", now()}}, &ok);
    return end(ok && raiseEvent(companyCode, agent, "notice", {}));
}

std::optional<QString> MessageStore::takeNotice(const QString &companyCode, const QString &account) {
    const char *sql =
        onServer() ? "DELETE FROM notices WHERE id = (SELECT id FROM notices WHERE company_id = :c AND "
                     "agent = :agent ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING text"
                   : "DELETE FROM notices WHERE id = (SELECT id FROM notices WHERE company_id = :c AND "
                     "agent = :agent ORDER BY id LIMIT 1) RETURNING text";
    Rows q = run(sql, {{":c", companyId(companyCode)}, {":agent", account.trimmed()}});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

} // namespace host
