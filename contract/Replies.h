#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The text formats of the service's replies, taken apart as the console's
// callers read them. Every parser is pure; a reply with fewer fields than the
// caller reads raises ServiceError (Kind::ShortReply), the same error a failed
// call raises.
namespace replies {

// CheckUser: an empty reply or exactly "logined" refuses the login (nullopt);
// any other text is the company code, kept unchanged.
std::optional<QString> parseCheckUser(const QString &reply);

struct VisitorDetails {
    QString ip;
    QString keyword;
    QString browser;
    QString searchEngine;
    QString resolution;
    QString region;
};

struct ChatRequest {
    QString chatCode;
    QString visitorId;
    QString openingText;
    VisitorDetails details;
};

// GetChatId: blanks (code 32) are removed from the whole reply first. Empty, or
// exactly two bytes in GBK (two ASCII characters or one Chinese character), means
// no request is waiting (nullopt). Otherwise fields 0..3 at ',' with field 3
// split at '|' into the six details; fewer throws.
std::optional<ChatRequest> parseGetChatId(const QString &reply);

struct ChatLog {
    enum class Kind { Nothing, Left, Message };
    Kind kind = Kind::Nothing;
    QString message; // the visitor's new text (HTML) for Kind::Message
};

// GetChatLog: empty = nothing new; exactly "leave" (that letter case only) = the
// visitor left; anything else is a message.
ChatLog parseGetChatLog(const QString &reply);

// CheckViewer: empty = nothing to report; otherwise the notice text unchanged.
std::optional<QString> parseCheckViewer(const QString &reply);

// One left message, the fifteen fields of a GetLeaveMsg record in order.
struct LeaveMessage {
    QString id;           // 0 留言编号
    QString visitorId;    // 1 访客ID
    QString date;         // 2 留言时间, its first 10 characters (the date)
    QString name;         // 3 访客姓名
    QString phone;        // 4 电话
    QString email;        // 5 邮件
    QString subject;      // 6 留言主题
    QString content;      // 7 留言内容
    QString ip;           // 8 ip
    QString keyword;      // 9 关键词
    QString browser;      // 10 浏览器
    QString searchEngine; // 11 搜索引擎
    QString resolution;   // 12 分辨率
    QString unused;       // 13 not used by the console
    QString region;       // 14 所在区域
};

// The records of a GetLeaveMsg reply, read in order up to the first record with
// fewer than 15 fields. The console stores records one by one and a bad record
// ends the fetch with the earlier ones kept, so the good records before it are
// returned and the failure is reported beside them rather than thrown. A reply
// ending in '#' has an empty last record: every real record is returned and the
// result is incomplete.
struct LeaveMessages {
    QList<LeaveMessage> records;
    QString failure; // empty when every record was read

    bool complete() const { return failure.isEmpty(); }
    // Raises the failure as ServiceError (Kind::ShortReply), if there is one.
    void throwIfIncomplete() const;
};

// GetLeaveMsg: every blank is removed and every '|' becomes ','; records at '#',
// fields at ','. The date keeps the characters of its first 10 GBK bytes.
LeaveMessages parseGetLeaveMsg(const QString &reply);

struct ServerInfo {
    QString displayName;
    QString email;
    QString mobile;
    QString adminFlag; // field 3 as received
    QString department;

    // Only the exact text "true" marks a system administrator.
    bool isAdmin() const { return adminFlag == QLatin1String("true"); }
};

// GetServerInfo: five fields at ','. A blank inside the display name splits it
// and moves every later field by one, as the split rule says.
ServerInfo parseGetServerInfo(const QString &reply);

struct CompanyInfo {
    QString account;
    QString name;
    QString website;
    QString contact;
    QString email;
    QString mobile;
    QString phone;
    QString fax;
    QString address;
    QString postCode;
    QString qq;
};

// GetCompany: eleven fields at ','.
CompanyInfo parseGetCompany(const QString &reply);

// GetDepart: every field at ',' is one department name, in listing order.
QStringList parseGetDepart(const QString &reply);

// The leading characters of text whose GBK bytes fit into maxBytes; a double-byte
// character that would be cut in half is left out.
QString leftGbkBytes(const QString &text, qsizetype maxBytes);

} // namespace replies
