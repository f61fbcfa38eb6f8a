#pragma once

#include <QString>

// Every statement the console's windows run on the local database, in one
// place: the windows run them and the data module's tests run the same ones.
// The texts are the system's own; parameters are bound by name as text.
namespace statements {

// 类别设置: the departments.
inline const QString SelectDepartments = QStringLiteral("select * from 类别设置");
inline const QString SelectDepartmentByName = QStringLiteral("select * from 类别设置 where 类别=:a");
inline const QString InsertDepartment = QStringLiteral("insert into 类别设置(类别) values(:a)");

// 客服设置: the agents.
inline const QString SelectAgents = QStringLiteral("select * from 客服设置");
inline const QString SelectAgentByAccount = QStringLiteral("select * from 客服设置 where 用户ID=:a");
inline const QString InsertAgent =
    QStringLiteral("insert into "
                   "客服设置(所属类别,用户ID,显示名称,电子邮件,手机号码,密码,系统管理员)values(:a1,:"
                   "a2,:a3,:a4,:a5,:a6,:a7)");

// 预存消息: the pre-stored messages.
inline const QString SelectPrestoredMessages = QStringLiteral("select * from 预存消息");
inline const QString SelectPrestoredMessageByTitle =
    QStringLiteral("select * from 预存消息 where 消息标题=:a");
inline const QString InsertPrestoredMessage =
    QStringLiteral("insert into 预存消息(消息标题,内容,类型)values(:a,:b,:c)");
inline const QString UpdatePrestoredMessage =
    QStringLiteral("update 预存消息 set 消息标题=:a,内容=:b,类型=:c where 编号=:d");

// 预存网页: the pre-stored web pages.
inline const QString SelectPrestoredPages = QStringLiteral("select * from 预存网页");
inline const QString SelectPrestoredPageByTitle = QStringLiteral("select * from 预存网页 where 网页标题=:a");
inline const QString InsertPrestoredPage =
    QStringLiteral("insert into 预存网页(网页标题,网址,类型)values(:a,:b,:c)");
inline const QString UpdatePrestoredPage =
    QStringLiteral("update 预存网页 set 网页标题=:a,网址=:b,类型=:c where 编号=:d");

// 留言信箱: the mailbox of left messages.
inline const QString SelectMailByReplied = QStringLiteral("select * from 留言信箱 where 回复=:a");
inline const QString SelectMailByDate =
    QStringLiteral("select * from 留言信箱 where 留言时间>=:a and 留言时间<=:b");
inline const QString MarkMailReplied = QStringLiteral("update 留言信箱 set 回复=:a where 编号=:b");
inline const QString DeleteMail = QStringLiteral("delete from 留言信箱 where 编号=:a");
// Whether the mailbox has the message of that 留言编号 already.
inline const QString SelectMailNumber = QStringLiteral("select 1 from 留言信箱 where 留言编号=:a");
// A fetched message, :a … :a13 its fields in the order of the reply, :a14 回复.
inline const QString InsertMail = QStringLiteral(
    "insert into "
    "留言信箱(留言编号,访客ID,留言时间,访客姓名,电话,邮件,留言主题,留言内容,ip,关键词,浏览器,搜索引擎,"
    "分辨率,所在区域,回复) values(\n:a,:a1,:a2,:a3,:a4,:a5,:a6,:a7,:a8,:a9,:a10,:a11,:a12,:a13,:a14)");

} // namespace statements
