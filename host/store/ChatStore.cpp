/*
 * Keeps chats, their message log and visitor sessions in the database. A chat is queued by
 * queueChat or startVisitorChat and taken by one agent through takeNextChat. From there it either
 * goes back to the queue with a refusal recorded for that agent (returnToQueue) or is closed
 * (closeChat). Visitor texts are handed out once, marked delivered in the same statement. Agent
 * messages are read forward by log id. Each change that someone waits on is made inside
 * begin()/end() together with the event raised about it, and end receives whether both succeeded.
 * Rows that several hosts may claim at once are claimed by a single UPDATE … RETURNING.
 */
#include "host/store/ChatStore.h"

#include <QPair>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>

namespace host {

QString ChatStore::queueChat(const ChatRequest &request, const VisitorIdentity &identity) {
    // An unknown company code gives 0, and the call returns empty before any transaction is begun.
    const qint64 company = companyId(request.companyCode);
    if (!company || !begin())
        return {};
    // The chat's number makes its code and the visitor's when they are not given:
    // the row goes in under a code of its own first, then gets the numbered one.
    const QString provisional = QStringLiteral("new-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The UUID-based code keeps the insert from colliding with a numbered code while the real
    // number is not yet known.
    const QString givenCode = request.chatCode.isEmpty() ? provisional : request.chatCode;
    const VisitorDetails &d = request.details;
    bool ok = false;
    Rows q = run(
        "INSERT INTO chats(company_id, chat_code, visitor_id, opening, ip, keyword, browser, engine, "
        "resolution, region, created, visitor_name, referrer, user_agent, queued_ms) VALUES(:company, :code, "
        ":visitor, :opening, :ip, :keyword, :browser, :engine, :resolution, :region, :created, :name, "
        ":referrer, :useragent, :queued) RETURNING id",
        {{":company", company},
         {":code", givenCode},
         {":visitor", request.visitorId},
         {":opening", request.opening},
         {":ip", d.ip},
         {":keyword", d.keyword},
         {":browser", d.browser},
         {":engine", d.engine},
         {":resolution", d.resolution},
         {":region", d.region},
         {":created", now()},
         {":name", identity.name},
         {":referrer", identity.referrer},
         {":useragent", identity.userAgent},
         {":queued", m_db.nowMs()}},
        &ok);
    // When the insert failed or returned no row, number stays 0 and the transaction is ended with
    // false.
    const qint64 number = ok && q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    if (!number) {
        end(false);
        return {};
    }
    // The codes are derived from the row id by offset. For example, id 7 gives chat code "100007"
    // and visitor "V200007". Codes the request supplies are kept as given.
    const QString chatCode = request.chatCode.isEmpty() ? QString::number(100000 + number) : request.chatCode;
    const QString visitor =
        request.visitorId.isEmpty() ? QStringLiteral("V%1").arg(200000 + number) : request.visitorId;
    run("UPDATE chats SET chat_code = :code, visitor_id = :visitor WHERE id = :id",
        {{":code", chatCode}, {":visitor", visitor}, {":id", number}}, &ok);
    // The "request" event tells the company that a chat is waiting. Its failure fails the whole
    // call.
    ok = ok && raiseEvent(request.companyCode, {}, "request", chatCode);
    return end(ok) ? chatCode : QString();
}

std::optional<ChatRequest> ChatStore::takeNextChat(const QString &companyCode, const QString &account) {
    const qint64 company = companyId(companyCode);
    if (!company)
        return std::nullopt;
    // One statement takes it: of hosts asking at once, one gets each chat. The
    // server skips the rows another host is taking instead of waiting for them.
    const char *sql =
        onServer()
            ? "UPDATE chats SET state = 'taken', agent = :agent WHERE id = (SELECT id FROM chats WHERE "
              "company_id = :company AND state = 'queued' AND NOT EXISTS(SELECT 1 FROM chat_refusals WHERE "
              "chat_id = chats.id AND agent = :agent) ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) "
              "AND state = 'queued' RETURNING chat_code, visitor_id, opening, ip, keyword, browser, engine, "
              "resolution, region"
            : "UPDATE chats SET state = 'taken', agent = :agent WHERE id = (SELECT id FROM chats WHERE "
              "company_id = :company AND state = 'queued' AND NOT EXISTS(SELECT 1 FROM chat_refusals WHERE "
              "chat_id = chats.id AND agent = :agent) ORDER BY id LIMIT 1) "
              "AND state = 'queued' RETURNING chat_code, visitor_id, opening, ip, keyword, browser, engine, "
              "resolution, region";
    // In a transaction with the event telling the company's other agents.
    if (!begin())
        return std::nullopt;
    // The account is trimmed before it is stored as the chat's agent. Chats this agent returned
    // earlier are excluded by chat_refusals.
    Rows q = run(sql, {{":company", company}, {":agent", account.trimmed()}});
    // No row means no queued chat is left for this agent, or another host took it first.
    if (!q.next()) {
        q.finish();
        end(false);
        return std::nullopt;
    }
    ChatRequest request;
    request.companyCode = companyCode;
    request.chatCode = q.value(0).toString();
    request.visitorId = q.value(1).toString();
    request.opening = q.value(2).toString();
    request.details = {q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                       q.value(6).toString(), q.value(7).toString(), q.value(8).toString()};
    q.finish();
    // The chat is returned only when the "taken" event was raised and the transaction ended well.
    if (!end(raiseEvent(companyCode.trimmed(), {}, "taken", request.chatCode)))
        return std::nullopt;
    return request;
}

bool ChatStore::closeChat(const QString &companyCode, const QString &chatCode) {
    // An unknown company gives 0 here, so neither UPDATE below matches anything and the call
    // fails.
    const qint64 company = companyId(companyCode);
    // With the event that ends the visitor's wait.
    if (!begin())
        return false;
    // Of two hosts closing the chat at once, the one that finds it taken frees the
    // agent's slot: the chats he turned away are his to take again.
    Rows taken = run("UPDATE chats SET state = 'closed' WHERE chat_code = :code AND company_id = :c AND "
                     "state = 'taken' RETURNING agent",
                     {{":code", chatCode.trimmed()}, {":c", company}});
    // Only the host whose UPDATE moved the chat out of 'taken' gets the agent back, so the
    // refusals are cleared once.
    bool closed = taken.next();
    if (closed) {
        const QString agent = taken.value(0).toString();
        taken.finish();
        if (!agent.isEmpty())
            run("DELETE FROM chat_refusals WHERE agent = :agent AND chat_id IN "
                "(SELECT id FROM chats WHERE company_id = :c)",
                {{":agent", agent}, {":c", company}});
    } else {
        taken.finish();
        // A chat that was not taken, such as one still queued, is closed by this plain UPDATE. The
        // call fails only when no row matched the code and company.
        closed = run("UPDATE chats SET state = 'closed' WHERE chat_code = :code AND company_id = :c",
                     {{":code", chatCode.trimmed()}, {":c", company}})
                     .numRowsAffected() > 0;
    }
    if (!closed) {
        end(false);
        return false;
    }
    return end(raiseEvent(companyCode.trimmed(), {}, "closed", chatCode.trimmed()));
}

bool ChatStore::returnToQueue(const QString &companyCode, const QString &chatCode) {
    if (!begin())
        return false;
    Rows chat = run("SELECT id, agent FROM chats WHERE chat_code = :code AND company_id = :c AND "
                    "state = 'taken'",
                    {{":code", chatCode.trimmed()}, {":c", companyId(companyCode)}});
    // Only a taken chat can be returned. Any other state, or an unknown code, ends the transaction
    // with false.
    if (!chat.next()) {
        chat.finish();
        end(false);
        return false;
    }
    const QVariant id = chat.value(0);
    const QVariant agent = chat.value(1);
    chat.finish();
    bool ok = false;
    // The refusal keeps this agent from being handed the same chat again through takeNextChat. ON
    // CONFLICT lets a second refusal of the same chat pass.
    run("INSERT INTO chat_refusals(chat_id, agent) VALUES(:chat, :agent) ON CONFLICT DO NOTHING",
        {{":chat", id}, {":agent", agent}}, &ok);
    // The UPDATE checks 'taken' again, so a chat closed since the SELECT is not reopened, and
    // returned stays false.
    const bool returned =
        ok && run("UPDATE chats SET state = 'queued', agent = '' WHERE id = :id AND state = "
                  "'taken'",
                  {{":id", id}})
                      .numRowsAffected() > 0;
    // It is a request in the queue again.
    return end(returned && raiseChatEvent(id.toLongLong(), "request", false));
}

std::optional<ChatInfo> ChatStore::chat(const QString &chatCode) {
    Rows q = run("SELECT chats.id, companies.code, visitor_id, state, agent, visitor_left FROM chats "
                 "JOIN companies ON companies.id = chats.company_id WHERE chat_code = :code",
                 {{":code", chatCode}});
    // The code is matched without a company, so any chat code answers.
    if (!q.next())
        return std::nullopt;
    ChatInfo info;
    info.chatCode = chatCode;
    info.companyCode = q.value(1).toString();
    info.visitorId = q.value(2).toString();
    info.state = q.value(3).toString();
    info.agent = q.value(4).toString();
    info.visitorLeft = q.value(5).toBool();
    // Only agent lines are collected, in id order, which is the order they were written.
    Rows logs = run("SELECT text FROM chat_logs WHERE chat_id = :chat AND from_visitor = 0 ORDER BY id",
                    {{":chat", q.value(0)}});
    while (logs.next())
        info.agentMessages.append(logs.value(0).toString());
    return info;
}

bool ChatStore::addVisitorText(const QString &chatCode, const QString &text) {
    // With the event telling the agent who has the chat.
    if (!begin())
        return false;
    Rows q =
        run("INSERT INTO chat_logs(chat_id, from_visitor, text, time) SELECT id, 1, CAST(:text AS TEXT), "
            "CAST(:time AS TEXT) FROM chats WHERE chat_code = :code RETURNING chat_id",
            {{":text", text}, {":time", now()}, {":code", chatCode}});
    const qint64 chat = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return end(chat && raiseChatEvent(chat, "text", true));
}

bool ChatStore::markVisitorLeft(const QString &chatCode) {
    if (!begin())
        return false;
    Rows q = run("SELECT id, visitor_left, state FROM chats WHERE chat_code = :code", {{":code", chatCode}});
    if (!q.next()) {
        q.finish();
        end(false);
        return false;
    }
    const qint64 chat = q.value(0).toLongLong();
    const bool left = q.value(1).toBool();
    const bool queued = q.value(2).toString() == QLatin1String("queued");
    q.finish();
    // Told once, when he leaves: to his agent, or while he waited in the queue
    // to the whole company (his request no longer waits).
    bool ok = true;
    // A visitor already marked as left changes nothing and raises no event, yet the call still
    // reports success.
    if (!left) {
        run("UPDATE chats SET visitor_left = 1 WHERE id = :id", {{":id", chat}}, &ok);
        ok = ok && raiseChatEvent(chat, "left", true);
        if (queued)
            ok = ok && raiseChatEvent(chat, "gone", false);
    }
    return end(ok);
}

std::optional<VisitorTexts> ChatStore::takeVisitorTexts(const QString &companyCode, const QString &chatCode) {
    Rows chat = run("SELECT id, visitor_left FROM chats WHERE chat_code = :code AND company_id = :c",
                    {{":code", chatCode.trimmed()}, {":c", companyId(companyCode)}});
    if (!chat.next())
        return std::nullopt;
    const QVariant id = chat.value(0);
    VisitorTexts taken;
    taken.visitorLeft = chat.value(1).toBool();
    chat.finish();
    // Marked and read in one statement: each text goes out once, whichever host asks.
    Rows logs = run("UPDATE chat_logs SET delivered = 1 WHERE chat_id = :chat AND from_visitor = 1 AND "
                    "delivered = 0 RETURNING id, text",
                    {{":chat", id}});
    QList<QPair<qint64, QString>> texts;
    while (logs.next())
        texts.append({logs.value(0).toLongLong(), logs.value(1).toString()});
    // The rows are sorted by id because the order RETURNING gives them in is not relied on.
    std::sort(texts.begin(), texts.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &t : texts)
        taken.texts.append(t.second);
    return taken;
}

bool ChatStore::addAgentMessage(const QString &companyCode, const QString &chatCode, const QString &html) {
    // The chat is looked up before the transaction. Only the insert and its "said" event are made
    // inside it.
    Rows chat = run("SELECT id FROM chats WHERE chat_code = :code AND company_id = :c",
                    {{":code", chatCode.trimmed()}, {":c", companyId(companyCode)}});
    if (!chat.next())
        return false;
    const QVariant id = chat.value(0);
    chat.finish();
    // With the event that ends the visitor page's wait.
    if (!begin())
        return false;
    bool ok = false;
    run("INSERT INTO chat_logs(chat_id, from_visitor, text, time) VALUES(:chat, 0, :text, :time)",
        {{":chat", id}, {":text", html}, {":time", now()}}, &ok);
    return end(ok && raiseEvent(companyCode.trimmed(), {}, "said", chatCode.trimmed()));
}

QList<AgentMessage> ChatStore::agentMessagesAfter(const QString &chatCode, qint64 after, int limit) {
    // Paging by id: pass the last id received as after to get the next at most limit messages.
    Rows q = run("SELECT chat_logs.id, text, time FROM chat_logs JOIN chats ON chats.id = chat_logs.chat_id "
                 "WHERE chat_code = :code AND from_visitor = 0 AND chat_logs.id > :after "
                 "ORDER BY chat_logs.id LIMIT :limit",
                 {{":code", chatCode}, {":after", after}, {":limit", limit}});
    QList<AgentMessage> list;
    while (q.next())
        list.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString().right(8)});
    return list;
}

std::optional<VisitorSession> ChatStore::startVisitorChat(const ChatRequest &request,
                                                          const VisitorIdentity &identity) {
    const QString chatCode = queueChat(request, identity);
    if (chatCode.isEmpty())
        return std::nullopt;
    // Sixteen random bytes, filled as four 32-bit words, give a 32-character hex token.
    QByteArray random(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    const QString token = QString::fromLatin1(random.toHex());
    bool ok = false;
    run("INSERT INTO visitor_sessions(token, chat_id) SELECT CAST(:token AS TEXT), id FROM chats WHERE "
        "chat_code = :code",
        {{":token", token}, {":code", chatCode}}, &ok);
    // When the session row cannot be written, no session is returned.
    if (!ok)
        return std::nullopt;
    return visitorSession(token);
}

std::optional<VisitorSession> ChatStore::visitorSession(const QString &token) {
    // An empty token never matches a session.
    if (token.isEmpty())
        return std::nullopt;
    // The LEFT JOIN keeps the row when no agent has the chat yet. The agent columns then read as
    // null, and the display name falls back to the account.
    Rows q = run("SELECT chat_code, visitor_id, chats.state, visitor_left, companies.code, agent, "
                 "EXISTS(SELECT 1 FROM chat_refusals WHERE chat_id = chats.id), agents.display_name, "
                 "agents.greeting, companies.typing_preview FROM visitor_sessions "
                 "JOIN chats ON chats.id = visitor_sessions.chat_id "
                 "JOIN companies ON companies.id = chats.company_id "
                 "LEFT JOIN agents ON agents.company_id = chats.company_id AND agents.account = chats.agent "
                 "WHERE token = :token",
                 {{":token", token}});
    if (!q.next())
        return std::nullopt;
    VisitorSession session;
    session.token = token;
    session.chatCode = q.value(0).toString();
    session.visitorId = q.value(1).toString();
    session.state = q.value(2).toString();
    session.visitorLeft = q.value(3).toBool();
    session.companyCode = q.value(4).toString();
    session.agent = q.value(5).toString();
    const QString display = q.value(7).toString().trimmed();
    session.agentName = display.isEmpty() ? session.agent : display;
    session.greeting = q.value(8).toString();
    // True when any agent has turned this chat away, not only the current one.
    session.refused = q.value(6).toBool();
    session.typingPreview = q.value(9).toInt() != 0;
    return session;
}

} // namespace host
