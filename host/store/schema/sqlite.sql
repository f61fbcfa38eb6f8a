-- The host's tables in an SQLite file. Each statement is run at every start and
-- leaves an existing table as it is; columns added later are added by the host
-- (HostStore::open) to files written before them.
-- "typing_preview": 1 while the company's agents see what a visitor is typing
-- before he sends it (the visitor page reports it).
CREATE TABLE IF NOT EXISTS companies(
    id INTEGER PRIMARY KEY,
    site_account TEXT NOT NULL UNIQUE COLLATE NOCASE,
    code TEXT NOT NULL UNIQUE,
    site_key TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '', website TEXT NOT NULL DEFAULT '',
    contact TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '',
    mobile TEXT NOT NULL DEFAULT '', telephone TEXT NOT NULL DEFAULT '',
    fax TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '',
    post_code TEXT NOT NULL DEFAULT '', qq TEXT NOT NULL DEFAULT '',
    typing_preview INTEGER NOT NULL DEFAULT 1);

CREATE TABLE IF NOT EXISTS agents(
    id INTEGER PRIMARY KEY,
    company_id INTEGER NOT NULL REFERENCES companies(id),
    account TEXT NOT NULL COLLATE NOCASE,
    account_key TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL,
    display_name TEXT NOT NULL DEFAULT '', department TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '', mobile TEXT NOT NULL DEFAULT '',
    is_admin INTEGER NOT NULL DEFAULT 0,
    state INTEGER NOT NULL DEFAULT 0,
    greeting TEXT NOT NULL DEFAULT '', invitation TEXT NOT NULL DEFAULT '',
    UNIQUE(company_id, account));

CREATE TABLE IF NOT EXISTS departments(
    id INTEGER PRIMARY KEY,
    company_id INTEGER NOT NULL REFERENCES companies(id),
    name TEXT NOT NULL,
    UNIQUE(company_id, name));

-- The chats. "visitor_name", "referrer" and "user_agent": who the visitor page's
-- visitor said he is, plain text as he gave it (bounded by the host), for the
-- agents' request event; "queued_ms": when the chat was queued, in milliseconds
-- since 1970.
CREATE TABLE IF NOT EXISTS chats(
    id INTEGER PRIMARY KEY,
    company_id INTEGER NOT NULL REFERENCES companies(id),
    chat_code TEXT NOT NULL UNIQUE,
    visitor_id TEXT NOT NULL, opening TEXT NOT NULL DEFAULT '',
    ip TEXT NOT NULL DEFAULT '', keyword TEXT NOT NULL DEFAULT '', browser TEXT NOT NULL DEFAULT '',
    engine TEXT NOT NULL DEFAULT '', resolution TEXT NOT NULL DEFAULT '', region TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL DEFAULT 'queued' CHECK(state IN ('queued', 'taken', 'closed')),
    agent TEXT NOT NULL DEFAULT '',
    visitor_left INTEGER NOT NULL DEFAULT 0,
    created TEXT NOT NULL,
    visitor_name TEXT NOT NULL DEFAULT '', referrer TEXT NOT NULL DEFAULT '',
    user_agent TEXT NOT NULL DEFAULT '', queued_ms INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS chats_queue ON chats(company_id, state, id);

CREATE TABLE IF NOT EXISTS chat_logs(
    id INTEGER PRIMARY KEY,
    chat_id INTEGER NOT NULL REFERENCES chats(id),
    from_visitor INTEGER NOT NULL,
    text TEXT NOT NULL,
    delivered INTEGER NOT NULL DEFAULT 0,
    time TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS chat_logs_chat ON chat_logs(chat_id, from_visitor, id);

-- The messages visitors left. "handed_to" names the agent session (its
-- session_key) that holds a message until it confirms it; "fetched" is 1 once
-- confirmed. A message held by a session no longer in agent_sessions is free again.
CREATE TABLE IF NOT EXISTS left_messages(
    id INTEGER PRIMARY KEY,
    company_id INTEGER NOT NULL REFERENCES companies(id),
    visitor_id TEXT NOT NULL, time TEXT NOT NULL,
    name TEXT NOT NULL, phone TEXT NOT NULL, email TEXT NOT NULL,
    subject TEXT NOT NULL, content TEXT NOT NULL,
    ip TEXT NOT NULL, keyword TEXT NOT NULL, browser TEXT NOT NULL, engine TEXT NOT NULL,
    resolution TEXT NOT NULL, unused TEXT NOT NULL, region TEXT NOT NULL,
    fetched INTEGER NOT NULL DEFAULT 0,
    handed_to TEXT NOT NULL DEFAULT '');

CREATE TABLE IF NOT EXISTS visitor_sessions(
    token TEXT PRIMARY KEY,
    chat_id INTEGER NOT NULL UNIQUE REFERENCES chats(id));

-- The agents who gave a chat the busy reply: it is not offered to them again
-- until they close a chat of their own (or sign in afresh).
CREATE TABLE IF NOT EXISTS chat_refusals(
    chat_id INTEGER NOT NULL REFERENCES chats(id),
    agent TEXT NOT NULL COLLATE NOCASE,
    PRIMARY KEY(chat_id, agent));

CREATE TABLE IF NOT EXISTS notices(
    id INTEGER PRIMARY KEY,
    company_id INTEGER NOT NULL REFERENCES companies(id),
    agent TEXT NOT NULL COLLATE NOCASE,
    text TEXT NOT NULL,
    created TEXT NOT NULL);

-- The agents' sessions (see AgentLogins), each by the hash of the cookie naming
-- it, with the agent's row it belongs to (a new agent of the same name has none
-- of them), the address it was started from and when it was started and last
-- used, in milliseconds since 1970. The account is kept for the operator only.
CREATE TABLE IF NOT EXISTS agent_sessions(
    session_key TEXT PRIMARY KEY,
    company TEXT NOT NULL,
    account TEXT NOT NULL COLLATE NOCASE,
    agent_id INTEGER NOT NULL DEFAULT 0,
    address TEXT NOT NULL,
    started INTEGER NOT NULL,
    last_seen INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS agent_sessions_last_seen ON agent_sessions(last_seen);

-- The devices an agent signed in from (a long-lived cookie each, kept here by its
-- hash only): an attempt from one of them is held back by its own failures only.
CREATE TABLE IF NOT EXISTS agent_devices(
    device_key TEXT PRIMARY KEY,
    agent_id INTEGER NOT NULL,
    created INTEGER NOT NULL,
    last_used INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS agent_devices_agent ON agent_devices(agent_id, last_used);

-- Sign-in attempts in a row not (yet) known to have succeeded, by subject
-- ("account:SITE/ACCOUNT" by their keys, "device:HASH", "address:IP"): how many,
-- the time of the last and the end of the pause they started, in
-- milliseconds since 1970.
CREATE TABLE IF NOT EXISTS sign_in_failures(
    subject TEXT PRIMARY KEY,
    failures INTEGER NOT NULL,
    last_failure INTEGER NOT NULL,
    paused_until INTEGER NOT NULL);

-- Logins by calling address, from before sessions.
DROP TABLE IF EXISTS agent_logins;

-- The events the agents' channels (GET /events) and the visitors' long polls
-- wait for, each raised in the transaction of what it announces. The id is a
-- client's cursor: AUTOINCREMENT, so that no id is given twice, even after the
-- rows before it went. "agent" is empty for what the whole company is told;
-- "created" is in milliseconds since 1970. Rows older than a few minutes are
-- removed, all but the newest of them.
CREATE TABLE IF NOT EXISTS events(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company TEXT NOT NULL,
    agent TEXT NOT NULL,
    type TEXT NOT NULL,
    chat TEXT NOT NULL,
    created INTEGER NOT NULL);
