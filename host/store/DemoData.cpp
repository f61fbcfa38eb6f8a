// The demo data that `qorx-host --demo` puts into an empty database.
//
//   Company     site account "demo", company code "C1001", 岚舟示例公司
//               web site http://www.example.com, contact 王先生,
//               e-mail service@example.com, mobile 13800000000,
//               telephone 010-12345678, fax 010-12345679,
//               address 北京市海淀区示例路1号, post code 100000, QQ 10001
//   Departments 客服部, 销售部 (in this order)
//   Agents      "admin", password "admin123": 管理员, department 客服部,
//               admin@example.com, 13800000001, system administrator
//               "kefu1", password "kefu123": 小李, department 客服部,
//               kefu1@example.com, 13800000002, ordinary agent
//   Left        1: visitor V100001, 2024-01-15 09:30:00, 张三, 13900000001,
//   messages       zhangsan@example.com, 咨询价格, 请问产品价格是多少？,
//                  192.168.1.10, 在线客服, IE, 百度, 1024*768, 北京
//               2: visitor V100002, 2024-01-16 14:05:00, 李四, 13900000002,
//                  lisi@example.com, 售后服务, 我的订单还没有发货。,
//                  192.168.1.11, 客服软件, Firefox, 谷歌, 1280*1024, 上海
//   Notice      for "admin": 有新访客进入网站
//
// Log in with site account "demo", agent "admin", password "admin123".

#include "host/store/HostStore.h"

namespace host {

void HostStore::seedDemo() {
    const QString code = demoCompanyCode();
    Company c;
    c.siteAccount = QStringLiteral("demo");
    c.code = code;
    c.name = QStringLiteral("岚舟示例公司");
    c.website = QStringLiteral("http://www.example.com");
    c.contact = QStringLiteral("王先生");
    c.email = QStringLiteral("service@example.com");
    c.mobile = QStringLiteral("13800000000");
    c.telephone = QStringLiteral("010-12345678");
    c.fax = QStringLiteral("010-12345679");
    c.address = QStringLiteral("北京市海淀区示例路1号");
    c.postCode = QStringLiteral("100000");
    c.qq = QStringLiteral("10001");
    // Another host sharing the database may have seeded it a moment ago.
    if (!addCompany(c))
        return;

    addDepartment(code, QStringLiteral("客服部"));
    addDepartment(code, QStringLiteral("销售部"));

    addAgent(code, {QStringLiteral("admin"), QStringLiteral("admin123"), QStringLiteral("管理员"),
                    QStringLiteral("客服部"), QStringLiteral("admin@example.com"),
                    QStringLiteral("13800000001"), true});
    addAgent(code, {QStringLiteral("kefu1"), QStringLiteral("kefu123"), QStringLiteral("小李"),
                    QStringLiteral("客服部"), QStringLiteral("kefu1@example.com"),
                    QStringLiteral("13800000002"), false});

    LeftMessage m1;
    m1.companyCode = code;
    m1.visitorId = QStringLiteral("V100001");
    m1.time = QStringLiteral("2024-01-15 09:30:00");
    m1.name = QStringLiteral("张三");
    m1.phone = QStringLiteral("13900000001");
    m1.email = QStringLiteral("zhangsan@example.com");
    m1.subject = QStringLiteral("咨询价格");
    m1.content = QStringLiteral("请问产品价格是多少？");
    m1.details = {QStringLiteral("192.168.1.10"), QStringLiteral("在线客服"), QStringLiteral("IE"),
                  QStringLiteral("百度"),         QStringLiteral("1024*768"), QStringLiteral("北京")};
    addLeftMessage(m1);

    LeftMessage m2;
    m2.companyCode = code;
    m2.visitorId = QStringLiteral("V100002");
    m2.time = QStringLiteral("2024-01-16 14:05:00");
    m2.name = QStringLiteral("李四");
    m2.phone = QStringLiteral("13900000002");
    m2.email = QStringLiteral("lisi@example.com");
    m2.subject = QStringLiteral("售后服务");
    m2.content = QStringLiteral("我的订单还没有发货。");
    m2.details = {QStringLiteral("192.168.1.11"), QStringLiteral("客服软件"),  QStringLiteral("Firefox"),
                  QStringLiteral("谷歌"),         QStringLiteral("1280*1024"), QStringLiteral("上海")};
    addLeftMessage(m2);

    addNotice(code, QStringLiteral("admin"), QStringLiteral("有新访客进入网站"));
}

} // namespace host
