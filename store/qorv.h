/*
 * qorv: the data-access library over the local database "qorv.mdb".
 *
 * One insert function and one list function per table. Every call opens a
 * connection of its own to "qorv.mdb" in the process's current working directory
 * (read-write; the file is never created) and keeps nothing between calls. The
 * calling process must have a QCoreApplication (Qt loads its SQL driver through it).
 *
 * Results: every function returns a one-byte Boolean, 1 for true and 0 for false.
 *
 * Errors: a call can end in three ways.
 *  - true: the row was stored, or the table was listed;
 *  - false: the database refused a statement (an SQL error such as a missing table,
 *    or a constraint or trigger refusing the row; the error is dropped), a list
 *    function's select failed, or inskfsz found the user identifier already stored;
 *    qorv_last_error() then returns NULL;
 *  - error: the database could not be used (file missing, not a database, locked)
 *    or could not carry out an insert (held by another writer for longer than the
 *    busy wait of 5 seconds, read-only, disk full or failing, file damaged), an
 *    argument of an insert function is not GBK text, or, for inskfsz only, one of
 *    its statements failed. The function returns 0, stores nothing, and
 *    qorv_last_error() returns the database's message (or names the argument) as
 *    UTF-8 text.
 * No C++ exception ever leaves a function of this library.
 *
 * Insert functions take NUL-terminated 8-bit texts in GBK, one per column in the
 * order of the columns of their statement. Each is stored unchanged (not trimmed);
 * an empty text is stored as an empty text and a null pointer as a missing value
 * (NULL). The texts belong to the caller and are read during the call only.
 * GBK is taken as the console writes it: code page 936 (with the euro sign as the
 * single byte 0x80), or, for a text holding a character GBK lacks, GB18030 (GBK's
 * bytes for GBK's characters, four-byte forms for the others). Bytes that are
 * neither (a byte that starts no character, a character cut short, a four-byte form
 * of no character) are an error: nothing is put in their place. UTF-8 is refused by
 * the same rule when its bytes are not GBK; where they are, they cannot be told from
 * GBK and are read as GBK.
 *
 * inskfsz stores a salted hash of the password (Argon2id, in libsodium's
 * "$argon2id$..." text form), never the password itself; an empty password is
 * stored empty. It hashes first, then checks for the user identifier and inserts in
 * one transaction holding the write lock, so that callers in several processes
 * adding the same identifier store one row.
 *
 * List functions take the caller's query, its data source and its grid. They run
 * the table's select on a new connection in the query, read all rows, make the data
 * source show the query and the grid show the data source (clearing the grid's
 * selection when it showed something else). The query keeps that connection after
 * the call; the library keeps no reference to it. The query's previous connection
 * is closed when a later list call rebinds it, and its last one shortly after the
 * query object is destroyed: on the next turn of the application's event loop, or
 * at once when the query is destroyed on another thread. When the select fails the
 * function returns false; the query is then left empty on the new connection and
 * the data source and grid are unchanged. A null pointer for any of the three
 * objects is an error.
 */
#ifndef QORV_H
#define QORV_H

typedef unsigned char qorv_bool;

#if defined(_WIN32)
#if defined(QORV_BUILDING)
#define QORV_API __declspec(dllexport)
#else
#define QORV_API __declspec(dllimport)
#endif
#define QORV_CALL __stdcall
#else
#define QORV_API __attribute__((visibility("default")))
#define QORV_CALL
#endif

#ifdef __cplusplus
class QSqlQueryModel;
class QAbstractProxyModel;
class QAbstractItemView;
extern "C" {
#else
typedef struct QSqlQueryModel QSqlQueryModel;
typedef struct QAbstractProxyModel QAbstractProxyModel;
typedef struct QAbstractItemView QAbstractItemView;
#endif

/* The message of the error that ended the last call of this thread, as UTF-8 text,
 * or NULL when that call ended normally (true or false). Every other function
 * clears it when it starts. The text stays valid until the next call on this
 * thread. */
QORV_API const char *QORV_CALL qorv_last_error(void);

/* 访客监控 */
QORV_API qorv_bool QORV_CALL insertcaller(const char *状态, const char *访客昵称, const char *搜索引擎,
                                          const char *关键词, const char *浏览次数, const char *指定对象,
                                          const char *客服, const char *所在地区, const char *当前页面,
                                          const char *进入时间, const char *浏览时间, const char *等待时间,
                                          const char *对话时间, const char *备注);
QORV_API qorv_bool QORV_CALL showcaller(QSqlQueryModel *query, QAbstractProxyModel *source,
                                        QAbstractItemView *grid);

/* 访客监控对话 */
QORV_API qorv_bool QORV_CALL inscalre(const char *记录编号, const char *指定对象, const char *客服,
                                      const char *日期, const char *开始时间, const char *结束时间,
                                      const char *对话时间);
QORV_API qorv_bool QORV_CALL showcare(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid);

/* 留言信箱 */
QORV_API qorv_bool QORV_CALL inserlyxx(const char *序号, const char *状态, const char *附件,
                                       const char *电子邮件, const char *联系电话, const char *留言人姓名,
                                       const char *留言主题, const char *类型, const char *留言时间);
QORV_API qorv_bool QORV_CALL showlyxxnr(QSqlQueryModel *query, QAbstractProxyModel *source,
                                        QAbstractItemView *grid);

/* 留言信箱对话 */
QORV_API qorv_bool QORV_CALL inslyxxdh(const char *记录编号, const char *指定对象, const char *客服,
                                       const char *日期, const char *开始时间, const char *结束时间,
                                       const char *对话时间);
QORV_API qorv_bool QORV_CALL showlyxx(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid);

/* 对话记录: the first argument fills ":a", the second ":a1", and so on. */
QORV_API qorv_bool QORV_CALL insdhjl(const char *状态, const char *记录编号, const char *请求类型,
                                     const char *访客, const char *指定对象, const char *客服,
                                     const char *日期, const char *对话开始时间, const char *对话结束时间,
                                     const char *对话时间);
QORV_API qorv_bool QORV_CALL showdhjl(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid);

/* 对话记录对话 */
QORV_API qorv_bool QORV_CALL insdhjldh(const char *记录编号, const char *指定对象, const char *客服,
                                       const char *日期, const char *开始时间, const char *结束时间,
                                       const char *对话时间);
QORV_API qorv_bool QORV_CALL showdhjldh(QSqlQueryModel *query, QAbstractProxyModel *source,
                                        QAbstractItemView *grid);

/* 类别设置 */
QORV_API qorv_bool QORV_CALL inslbsz(const char *类别, const char *语言, const char *电子邮件,
                                     const char *类别管理员);
QORV_API qorv_bool QORV_CALL showlbsz(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid);

/* 客服设置: false, storing nothing, when the user identifier is already stored. */
QORV_API qorv_bool QORV_CALL inskfsz(const char *用户ID, const char *显示名称, const char *电子邮件,
                                     const char *系统管理员, const char *所属类别, const char *密码,
                                     const char *客服状态, const char *手机);
/* Lists 用户ID, 显示名称, 电子邮件, 系统管理员 and 所属类别 only. */
QORV_API qorv_bool QORV_CALL showkfsz(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid);

/* 注册页面名称 */
QORV_API qorv_bool QORV_CALL inszcym(const char *网址, const char *页面名称);
QORV_API qorv_bool QORV_CALL showzcym(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid);

/* 限定监控权限 */
QORV_API qorv_bool QORV_CALL insxdqx(const char *客服, const char *限定条件);
QORV_API qorv_bool QORV_CALL showxdqx(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid);

/* 封锁访客管理 */
QORV_API qorv_bool QORV_CALL insfsfk(const char *访客ID, const char *访客昵称, const char *客服,
                                     const char *封锁原因, const char *封锁时间, const char *到期时间,
                                     const char *访客IP, const char *所在地区);
QORV_API qorv_bool QORV_CALL showfsfk(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid);

/* 客户列表 */
QORV_API qorv_bool QORV_CALL inskhlb(const char *姓名, const char *性别, const char *公司, const char *职称,
                                     const char *国家, const char *地区, const char *城市, const char *地址,
                                     const char *邮编, const char *网址, const char *电话, const char *QQ,
                                     const char *传真, const char *手机, const char *邮件, const char *MSN,
                                     const char *访客ID, const char *备注, const char *访客昵称,
                                     const char *创建人, const char *修改人, const char *创建日期,
                                     const char *修改日期);
QORV_API qorv_bool QORV_CALL showkhlb(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid);

/* 客户列表对话 */
QORV_API qorv_bool QORV_CALL inskhlbdh(const char *记录编号, const char *指定对象, const char *客服,
                                       const char *日期, const char *开始时间, const char *结束时间,
                                       const char *对话时间);
QORV_API qorv_bool QORV_CALL showkhlbdh(QSqlQueryModel *query, QAbstractProxyModel *source,
                                        QAbstractItemView *grid);

/* 预存消息 */
QORV_API qorv_bool QORV_CALL insycxx(const char *状态, const char *消息标题, const char *类型,
                                     const char *上次更新日期, const char *内容);
QORV_API qorv_bool QORV_CALL showycxx(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid);

/* 预存网页 */
QORV_API qorv_bool QORV_CALL insycwy(const char *状态, const char *网址, const char *网页标题,
                                     const char *类型, const char *上次更新日期);
QORV_API qorv_bool QORV_CALL showycwy(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid);

/* 预存文件 */
QORV_API qorv_bool QORV_CALL insycwj(const char *状态, const char *文件名, const char *文件路径,
                                     const char *文件描述, const char *文件大小, const char *类型,
                                     const char *上次更新日期);
QORV_API qorv_bool QORV_CALL showycwj(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid);

#ifdef __cplusplus
}
#endif

#endif /* QORV_H */
