// The console on one qorx-host and a visitor on another, both on one PostgreSQL
// database: they chat as through a single host, and the visitor carries on
// when his host goes away.
#include "console/chat/HtmlEdit.h"
#include "tests/e2e/LiveConsole.h"
#include "tests/support/Printers.h"
#include "tests/support/SharedPostgres.h"

#include <gtest/gtest.h>

TEST(TwoHosts, TheConsoleOnOneHostChatsWithAVisitorOnAnother) {
    USE_SHARED_POSTGRES(server);
    const QString database = server->url(server->createDatabase());
    HostProcess visitorsHost(HostProcess::OnDatabase{}, database);
    HostProcess agentsHost(HostProcess::OnDatabase{}, database);

    ConsoleTestBed c;
    DeploySettings deploy;
    deploy.serviceBase = agentsHost.baseUrl();
    deploy.makerSite = agentsHost.baseUrl();
    deploy.timeouts = {2000, 10000};
    c.ctx.useServices(deploy);
    c.ctx.networkOnline = [] { return true; };
    c.assemble();
    ASSERT_TRUE(c.logIn(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123")));
    ConsoleWindow *main = c.assembly->console();
    ChatWindow &chat = c.assembly->chat();
    main->show();
    c.settle();
    main->requestTimer()->stop();
    main->noticeTimer()->stop();

    Visitor v(visitorsHost);
    v.start(QStringLiteral("小周"), QStringLiteral("有人吗"));
    main->pollChatRequest();
    c.settle();
    ASSERT_FALSE(chat.chatCode(1).trimmed().isEmpty()) << "the request made on the other host is handed over";
    chat.pollTimer(1)->stop();

    v.say(QStringLiteral("想问价格"));
    chat.poll(1);
    c.settle();
    EXPECT_TRUE(chat.transcript(1)->Text().contains(QStringLiteral("想问价格")));
    chat.input(1)->AppendHTML(QStringLiteral("九折"));
    chat.send(1);
    c.settle();
    ASSERT_EQ(v.agentMessages().size(), 1);
    EXPECT_TRUE(v.agentMessages()[0].contains(QStringLiteral("九折")));

    // The visitor's host goes; he carries on through the agent's, nothing lost.
    v.say(QStringLiteral("还有运费"));
    visitorsHost.kill();
    Visitor same(agentsHost);
    same.token = v.token;
    same.say(QStringLiteral("多少？"));
    chat.poll(1);
    c.settle();
    const QString text = chat.transcript(1)->Text();
    EXPECT_LT(text.indexOf(QStringLiteral("还有运费")), text.indexOf(QStringLiteral("多少？")));
    EXPECT_GE(text.indexOf(QStringLiteral("还有运费")), 0);
    EXPECT_TRUE(c.prompter.texts() == QStringList{QStringLiteral("成功登录系统！")})
        << c.prompter.texts().join("; ").toStdString();
}
