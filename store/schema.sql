-- The local database "qorv.mdb": every table and column the console and the
-- data-access library name. The build makes the delivered file from this text;
-- no program creates or alters a table at run time.
--
-- Conventions:
-- * Every value is written as text; every text column takes any text, the empty
--   text and NULL, of any length (SQLite's TEXT has no length limit).
-- * Text columns compare without regard to letter case (COLLATE NOCASE), so an
--   existence check for a title in small letters also finds it in capitals.
--   NOCASE folds the ASCII letters A-Z only: full-width Latin letters and other
--   scripts compare exactly.
-- * 编号 is an autonumber key (INTEGER PRIMARY KEY AUTOINCREMENT: never reused)
--   in 留言信箱, 预存消息 and 预存网页, which the statements name, and in 类别设置
--   and 客服设置, whose rows are deleted through a listing, so that a delete
--   removes exactly the selected row even when two rows hold the same values.
-- * Column names compare without regard to case too ("ip" and "IP" are one column).
-- * The journal is a write-ahead log, so that the console's connection and the
--   library's connections read and write the shared file at the same time.

PRAGMA journal_mode = WAL;
PRAGMA user_version = 1;

-- 1. Visitor monitor.
CREATE TABLE 访客监控 (
    状态       TEXT COLLATE NOCASE,
    访客昵称   TEXT COLLATE NOCASE,
    搜索引擎   TEXT COLLATE NOCASE,
    关键词     TEXT COLLATE NOCASE,
    浏览次数   TEXT COLLATE NOCASE,
    指定对象   TEXT COLLATE NOCASE,
    客服       TEXT COLLATE NOCASE,
    所在地区   TEXT COLLATE NOCASE,
    当前页面   TEXT COLLATE NOCASE,
    进入时间   TEXT COLLATE NOCASE,
    浏览时间   TEXT COLLATE NOCASE,
    等待时间   TEXT COLLATE NOCASE,
    对话时间   TEXT COLLATE NOCASE,
    备注       TEXT COLLATE NOCASE
);

-- 2. Conversations of a monitored visitor (the conversation list layout).
CREATE TABLE 访客监控对话 (
    记录编号   TEXT COLLATE NOCASE,
    指定对象   TEXT COLLATE NOCASE,
    客服       TEXT COLLATE NOCASE,
    日期       TEXT COLLATE NOCASE,
    开始时间   TEXT COLLATE NOCASE,
    结束时间   TEXT COLLATE NOCASE,
    对话时间   TEXT COLLATE NOCASE
);

-- 3. Leave-message mailbox.
-- Column order: the mailbox export writes a header row of the grid's fields
-- (回复, 留言编号, 访客ID, 留言时间, 访客姓名, 电话, 邮件, 留言主题, 留言内容, IP,
-- 关键词, 浏览器, 搜索引擎, 分辨率, 所在区域) and the data rows in table order
-- without matching the two. The table therefore starts with those fifteen
-- columns in the same order, so each value falls under its own header; the key
-- and the columns only the library writes follow.
CREATE TABLE 留言信箱 (
    回复       TEXT COLLATE NOCASE,
    留言编号   TEXT COLLATE NOCASE,
    访客ID     TEXT COLLATE NOCASE,
    留言时间   TEXT COLLATE NOCASE,
    访客姓名   TEXT COLLATE NOCASE,
    电话       TEXT COLLATE NOCASE,
    邮件       TEXT COLLATE NOCASE,
    留言主题   TEXT COLLATE NOCASE,
    留言内容   TEXT COLLATE NOCASE,
    ip         TEXT COLLATE NOCASE,
    关键词     TEXT COLLATE NOCASE,
    浏览器     TEXT COLLATE NOCASE,
    搜索引擎   TEXT COLLATE NOCASE,
    分辨率     TEXT COLLATE NOCASE,
    所在区域   TEXT COLLATE NOCASE,
    编号       INTEGER PRIMARY KEY AUTOINCREMENT,
    序号       TEXT COLLATE NOCASE,
    状态       TEXT COLLATE NOCASE,
    附件       TEXT COLLATE NOCASE,
    电子邮件   TEXT COLLATE NOCASE,
    联系电话   TEXT COLLATE NOCASE,
    留言人姓名 TEXT COLLATE NOCASE,
    类型       TEXT COLLATE NOCASE
);

-- 4. Conversations belonging to mailbox messages.
CREATE TABLE 留言信箱对话 (
    记录编号   TEXT COLLATE NOCASE,
    指定对象   TEXT COLLATE NOCASE,
    客服       TEXT COLLATE NOCASE,
    日期       TEXT COLLATE NOCASE,
    开始时间   TEXT COLLATE NOCASE,
    结束时间   TEXT COLLATE NOCASE,
    对话时间   TEXT COLLATE NOCASE
);

-- 5. Conversation records.
CREATE TABLE 对话记录 (
    状态         TEXT COLLATE NOCASE,
    记录编号     TEXT COLLATE NOCASE,
    请求类型     TEXT COLLATE NOCASE,
    访客         TEXT COLLATE NOCASE,
    指定对象     TEXT COLLATE NOCASE,
    客服         TEXT COLLATE NOCASE,
    日期         TEXT COLLATE NOCASE,
    对话开始时间 TEXT COLLATE NOCASE,
    对话结束时间 TEXT COLLATE NOCASE,
    对话时间     TEXT COLLATE NOCASE
);

-- 6. History conversations of a record.
CREATE TABLE 对话记录对话 (
    记录编号   TEXT COLLATE NOCASE,
    指定对象   TEXT COLLATE NOCASE,
    客服       TEXT COLLATE NOCASE,
    日期       TEXT COLLATE NOCASE,
    开始时间   TEXT COLLATE NOCASE,
    结束时间   TEXT COLLATE NOCASE,
    对话时间   TEXT COLLATE NOCASE
);

-- 7. Categories (the service's departments).
CREATE TABLE 类别设置 (
    类别       TEXT COLLATE NOCASE,
    语言       TEXT COLLATE NOCASE,
    电子邮件   TEXT COLLATE NOCASE,
    类别管理员 TEXT COLLATE NOCASE,
    编号       INTEGER PRIMARY KEY AUTOINCREMENT
);

-- 8. Agents. 密码 holds a salted password hash, never the password itself.
CREATE TABLE 客服设置 (
    用户ID     TEXT COLLATE NOCASE,
    显示名称   TEXT COLLATE NOCASE,
    电子邮件   TEXT COLLATE NOCASE,
    手机号码   TEXT COLLATE NOCASE,
    手机       TEXT COLLATE NOCASE,
    密码       TEXT COLLATE NOCASE,
    系统管理员 TEXT COLLATE NOCASE,
    所属类别   TEXT COLLATE NOCASE,
    客服状态   TEXT COLLATE NOCASE,
    编号       INTEGER PRIMARY KEY AUTOINCREMENT
);

-- 9. Registered page names.
CREATE TABLE 注册页面名称 (
    网址       TEXT COLLATE NOCASE,
    页面名称   TEXT COLLATE NOCASE
);

-- 10. Monitoring restrictions.
CREATE TABLE 限定监控权限 (
    客服       TEXT COLLATE NOCASE,
    限定条件   TEXT COLLATE NOCASE
);

-- 11. Blocked visitors.
CREATE TABLE 封锁访客管理 (
    访客ID     TEXT COLLATE NOCASE,
    访客昵称   TEXT COLLATE NOCASE,
    客服       TEXT COLLATE NOCASE,
    封锁原因   TEXT COLLATE NOCASE,
    封锁时间   TEXT COLLATE NOCASE,
    到期时间   TEXT COLLATE NOCASE,
    访客IP     TEXT COLLATE NOCASE,
    所在地区   TEXT COLLATE NOCASE
);

-- 12. Customer list.
CREATE TABLE 客户列表 (
    姓名       TEXT COLLATE NOCASE,
    性别       TEXT COLLATE NOCASE,
    公司       TEXT COLLATE NOCASE,
    职称       TEXT COLLATE NOCASE,
    国家       TEXT COLLATE NOCASE,
    地区       TEXT COLLATE NOCASE,
    城市       TEXT COLLATE NOCASE,
    地址       TEXT COLLATE NOCASE,
    邮编       TEXT COLLATE NOCASE,
    网址       TEXT COLLATE NOCASE,
    电话       TEXT COLLATE NOCASE,
    QQ         TEXT COLLATE NOCASE,
    传真       TEXT COLLATE NOCASE,
    手机       TEXT COLLATE NOCASE,
    邮件       TEXT COLLATE NOCASE,
    MSN        TEXT COLLATE NOCASE,
    访客ID     TEXT COLLATE NOCASE,
    备注       TEXT COLLATE NOCASE,
    访客昵称   TEXT COLLATE NOCASE,
    创建人     TEXT COLLATE NOCASE,
    修改人     TEXT COLLATE NOCASE,
    创建日期   TEXT COLLATE NOCASE,
    修改日期   TEXT COLLATE NOCASE
);

-- 13. Conversations of a customer.
CREATE TABLE 客户列表对话 (
    记录编号   TEXT COLLATE NOCASE,
    指定对象   TEXT COLLATE NOCASE,
    客服       TEXT COLLATE NOCASE,
    日期       TEXT COLLATE NOCASE,
    开始时间   TEXT COLLATE NOCASE,
    结束时间   TEXT COLLATE NOCASE,
    对话时间   TEXT COLLATE NOCASE
);

-- 14. Pre-stored messages.
CREATE TABLE 预存消息 (
    编号         INTEGER PRIMARY KEY AUTOINCREMENT,
    消息标题     TEXT COLLATE NOCASE,
    内容         TEXT COLLATE NOCASE,
    类型         TEXT COLLATE NOCASE,
    状态         TEXT COLLATE NOCASE,
    上次更新日期 TEXT COLLATE NOCASE
);

-- 15. Pre-stored web pages.
CREATE TABLE 预存网页 (
    编号         INTEGER PRIMARY KEY AUTOINCREMENT,
    网址         TEXT COLLATE NOCASE,
    网页标题     TEXT COLLATE NOCASE,
    类型         TEXT COLLATE NOCASE,
    状态         TEXT COLLATE NOCASE,
    上次更新日期 TEXT COLLATE NOCASE
);

-- 16. Pre-stored files.
CREATE TABLE 预存文件 (
    状态         TEXT COLLATE NOCASE,
    文件名       TEXT COLLATE NOCASE,
    文件路径     TEXT COLLATE NOCASE,
    文件描述     TEXT COLLATE NOCASE,
    文件大小     TEXT COLLATE NOCASE,
    类型         TEXT COLLATE NOCASE,
    上次更新日期 TEXT COLLATE NOCASE
);
