/*
 * Tests the SOAP layer from both ends. Requests from soap::buildRequest are parsed back by a
 * namespace-aware reader, and hand-made envelopes are fed to soap::readResult to pin down how
 * results, faults, bad replies and overly deep nesting are told apart. The WSDL documents from
 * contract::wsdlDocument are checked against the contract table. The client table from
 * makeSoapClient is checked for each client's port, WSDL URL and request headers. The helpers
 * appFun, parseRequest, envelope and nested are shared by these tests and build or read the
 * documents they compare.
 */
#include "console/service/SoapEnvelope.h"
#include "console/service/ServiceClients.h"
#include "contract/Contract.h"
#include "contract/ServiceError.h"

#include "tests/support/Printers.h"

#include <QMap>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Most tests build or read messages against this one port, so it is looked up in one place.
const contract::Port &appFun() {
    return contract::port(contract::PortId::AppFun);
}

// Holds the operation element's local name and resolved namespace, and every argument element as a
// name and text pair in document order, so order and duplicates are compared too.
struct ParsedRequest {
    QString operationNs;
    QString operation;
    QList<QPair<QString, QString>> args; // name, text
};

// Reads a request envelope back the way a service would.
ParsedRequest parseRequest(const QByteArray &body) {
    ParsedRequest out;
    // The reader resolves prefixes, so name() is the local part and namespaceUri() the bound URI
    // whatever prefix the builder chose.
    QXmlStreamReader xml(body);
    EXPECT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), u"Envelope"_s);
    EXPECT_EQ(xml.namespaceUri(), QLatin1String(soap::EnvelopeNs));
    EXPECT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), u"Body"_s);
    EXPECT_EQ(xml.namespaceUri(), QLatin1String(soap::EnvelopeNs));
    // The third start element is taken as the operation; any element before it that is not
    // Envelope or Body fails the checks above.
    EXPECT_TRUE(xml.readNextStartElement());
    out.operation = xml.name().toString();
    out.operationNs = xml.namespaceUri().toString();
    // readElementText consumes each argument's content and end tag, so the loop walks sibling
    // arguments and stops at the operation's end tag; an argument holding child elements makes
    // readElementText fail and surfaces in hasError.
    while (xml.readNextStartElement()) {
        EXPECT_EQ(xml.namespaceUri().toString(), out.operationNs) << "argument in another namespace";
        const QString name = xml.name().toString();
        out.args.append({name, xml.readElementText()});
    }
    // Drains the rest of the document so that malformed markup after the operation element also
    // shows up in hasError below.
    while (!xml.atEnd())
        xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

TEST(SoapRequest, ArgumentsInDeclaredOrderInTheTargetNamespace) {
    const contract::Operation &op = *appFun().operation("AddService");
    // Mixes markup characters, quotes, an ampersand, CJK text, an emoji and an accented letter, so
    // both escaping and UTF-8 encoding are exercised by the round trip.
    const QString tricky = u"<b>\"A&B\"</b> 客服 😀 é"_s;
    const QByteArray body = soap::buildRequest(
        appFun(), op, {u"kefu2"_s, tricky, u"pw"_s, u"技术部"_s, u""_s, u"139"_s, true, u"C1001"_s});

    EXPECT_TRUE(body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << body.left(60).toStdString();
    // The bytes are UTF-8, not GBK: the emoji's four UTF-8 bytes are there.
    EXPECT_TRUE(body.contains("\xF0\x9F\x98\x80"));

    // Reading the body back, rather than comparing bytes, leaves the builder free in prefixes and
    // escaping style while still fixing names, namespace and text.
    const ParsedRequest parsed = parseRequest(body);
    EXPECT_EQ(parsed.operation, "AddService");
    EXPECT_EQ(parsed.operationNs, "App_Fun");
    // Names and order come from the contract's parameter list; the Boolean in position 6 is
    // written as "true" and the empty email still appears as an element with empty text.
    const QList<QPair<QString, QString>> expected = {
        {"s_name", "kefu2"}, {"s_showname", tricky}, {"s_pwd", "pw"}, {"d_name", u"技术部"_s},
        {"email", ""},       {"mobile", "139"},      {"sys", "true"}, {"cid", "C1001"}};
    EXPECT_EQ(parsed.args, expected);

    // Same operation with every text empty and the Boolean false, to show false is written as
    // "false" at index 6.
    const ParsedRequest off = parseRequest(
        soap::buildRequest(appFun(), op, {u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, false, u""_s}));
    EXPECT_EQ(off.args[6].second, "false");
}

// A lone carriage return and a CR LF pair must come back unchanged after parsing, while U+0001,
// U+001F and U+FFFF, which XML 1.0 cannot carry, are dropped, leaving the tab and the e.
TEST(SoapRequest, LineBreaksSurviveAndCharactersXmlCannotCarryAreLeftOut) {
    const contract::Port &chat = contract::port(contract::PortId::ChatService);
    // The literal is split after \x01 because a following e would otherwise be read as another hex
    // digit of that escape.
    const QByteArray body = soap::buildRequest(chat, *chat.operation("WriteLog"),
                                               {u"C1001"_s, u"\r"_s,
                                                u"a\r\nb\tc\nd\x01"
                                                u"e\x1f\uFFFF"_s});
    const ParsedRequest parsed = parseRequest(body);
    ASSERT_EQ(parsed.args.size(), 3);
    EXPECT_EQ(parsed.args[1].second, u"\r"_s);
    EXPECT_EQ(parsed.args[2].second, u"a\r\nb\tc\nde"_s);
}

// Builds a call for every operation of every port, so a parameter list in the contract that the
// builder mishandles fails here with the operation's name.
TEST(SoapRequest, EveryOperationOfEveryPortNamesItsParameters) {
    for (const contract::Port &port : contract::ports()) {
        for (const contract::Operation &op : port.operations) {
            QList<soap::Argument> args;
            QList<QPair<QString, QString>> expected;
            for (qsizetype i = 0; i < op.params.size(); ++i) {
                // Only the operation's Boolean position gets a bool; every other position gets a
                // distinct text such as "v0", "v1", so a swapped pair of arguments is caught.
                if (i == op.booleanParam) {
                    args.append(true);
                    expected.append({op.params[i], "true"});
                } else {
                    args.append(QStringLiteral("v%1").arg(i));
                    expected.append({op.params[i], QStringLiteral("v%1").arg(i)});
                }
            }
            const ParsedRequest parsed = parseRequest(soap::buildRequest(port, op, args));
            EXPECT_EQ(parsed.operation, op.name);
            EXPECT_EQ(parsed.operationNs, port.targetNamespace);
            EXPECT_EQ(parsed.args, expected) << op.name.toStdString();
        }
    }
}

// Both a wrong argument count and a bool where text is declared are refused with
// std::invalid_argument.
TEST(SoapRequest, ArgumentsThatDoNotMatchTheOperationAreRefused) {
    const contract::Operation &op = *appFun().operation("AddService");
    EXPECT_THROW(soap::buildRequest(appFun(), op, {u"only one"_s}), std::invalid_argument);
    // The Boolean in a text position.
    EXPECT_THROW(soap::buildRequest(appFun(), op, {true, u""_s, u""_s, u""_s, u""_s, u""_s, false, u""_s}),
                 std::invalid_argument);
}

// Wraps body content in a SOAP 1.1 envelope using the soap prefix and an xsi declaration, the
// shape of a typical reply.
QByteArray envelope(const QByteArray &bodyContent) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>" +
           bodyContent + "</soap:Body></soap:Envelope>";
}

// Each case gives a reply and the text readResult must return; a missing result element, an empty
// one and one marked xsi:nil all read as an empty string.
TEST(SoapReply, ResultTextOfTheResponseElement) {
    const contract::Operation &op = *appFun().operation("GetDepart");
    struct Case {
        const char *name;
        QByteArray body;
        QString result;
    } cases[] = {
        {"text",
         envelope("<GetDepartResponse xmlns=\"App_Fun\"><GetDepartResult>技术部,销售部</GetDepartResult>"
                  "</GetDepartResponse>"),
         u"技术部,销售部"_s},
        {"empty element",
         envelope("<GetDepartResponse xmlns=\"App_Fun\"><GetDepartResult /></GetDepartResponse>"), ""},
        {"null result: no result element", envelope("<GetDepartResponse xmlns=\"App_Fun\"/>"), ""},
        {"null result marked nil",
         envelope("<GetDepartResponse xmlns=\"App_Fun\"><GetDepartResult "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\" />"
                  "</GetDepartResponse>"),
         ""},
        {"escaped markup and a character outside GBK",
         envelope("<GetDepartResponse xmlns=\"App_Fun\"><GetDepartResult>&lt;b&gt;\xF0\x9F\x98\x80&amp;"
                  "</GetDepartResult></GetDepartResponse>"),
         u"<b>😀&"_s},
        {"prefixed names and a header",
         "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<e:Header/><e:Body><a:GetDepartResponse xmlns:a=\"App_Fun\"><a:GetDepartResult>x "
         "y</a:GetDepartResult>"
         "</a:GetDepartResponse></e:Body></e:Envelope>",
         "x y"},
    };
    // The prefixed case shows the header is skipped and elements are matched by namespace, not by
    // prefix.
    for (const Case &c : cases)
        EXPECT_EQ(soap::readResult(c.body, appFun(), op), c.result) << c.name;
}

// Every reply that is not a well-formed response of this very operation must throw ServiceError: a
// SOAP fault as Fault, everything else as BadReply.
TEST(SoapReply, EverythingElseIsAServiceError) {
    const contract::Operation &op = *appFun().operation("GetDepart");
    using Kind = ServiceError::Kind;
    struct Case {
        const char *name;
        QByteArray body;
        Kind kind;
    } cases[] = {
        {"fault",
         envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>数据库不可用</faultstring>"
                  "</soap:Fault>"),
         Kind::Fault},
        {"not XML", "Service Unavailable", Kind::BadReply},
        {"empty body", "", Kind::BadReply},
        {"HTML page", "<html><body><chat>6.0</chat></body></html>", Kind::BadReply},
        {"cut short",
         envelope("<GetDepartResponse xmlns=\"App_Fun\"><GetDepartResult>a</GetDepartResult>").left(150),
         Kind::BadReply},
        {"no response element", envelope(""), Kind::BadReply},
        {"response of another operation",
         envelope("<GetCompanyResponse "
                  "xmlns=\"App_Fun\"><GetCompanyResult>a</GetCompanyResult></GetCompanyResponse>"),
         Kind::BadReply},
        {"response in another namespace",
         envelope(
             "<GetDepartResponse xmlns=\"Chat\"><GetDepartResult>a</GetDepartResult></GetDepartResponse>"),
         Kind::BadReply},
        {"result with markup inside",
         envelope("<GetDepartResponse "
                  "xmlns=\"App_Fun\"><GetDepartResult><x/></GetDepartResult></GetDepartResponse>"),
         Kind::BadReply},
        {"junk after the envelope",
         envelope("<GetDepartResponse "
                  "xmlns=\"App_Fun\"><GetDepartResult>a</GetDepartResult></GetDepartResponse>") +
             "<junk>",
         Kind::BadReply},
    };
    // A returned value is itself the failure; an exception other than ServiceError escapes the
    // loop and fails the test.
    for (const Case &c : cases) {
        try {
            const QString r = soap::readResult(c.body, appFun(), op);
            ADD_FAILURE() << c.name << ": read as \"" << r.toStdString() << '"';
        } catch (const ServiceError &e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.message().toStdString();
            // A fault's message is its faultstring text, here kept in the service's own language.
            if (c.kind == Kind::Fault) {
                EXPECT_EQ(e.message(), u"数据库不可用"_s);
            }
        }
    }
}

// A fault's own text is kept apart from the message shown for it: a fault that
// gives no text is told by its code, and carries no reason of the service.
TEST(SoapReply, AFaultCarriesItsOwnTextWhenItGivesOne) {
    // Cases pair a fault's inner markup with the expected message and faultString: with no text,
    // or only whitespace, the message falls back to the faultcode and faultString stays null; an
    // empty fault falls back to "SOAP fault".
    const contract::Operation &op = *appFun().operation("GetDepart");
    const struct {
        const char *name;
        QByteArray fault;
        QString message;
        QString faultString;
    } cases[] = {
        {"text", "<faultcode>soap:Client</faultcode><faultstring>登录尝试过多，请稍后再试。</faultstring>",
         u"登录尝试过多，请稍后再试。"_s, u"登录尝试过多，请稍后再试。"_s},
        {"no text", "<faultcode>soap:Client</faultcode>", u"soap:Client"_s, QString()},
        {"blank text", "<faultcode>soap:Server</faultcode><faultstring> \n</faultstring>", u"soap:Server"_s,
         QString()},
        {"nothing at all", "", u"SOAP fault"_s, QString()},
    };
    for (const auto &c : cases) {
        try {
            soap::readResult(envelope("<soap:Fault>" + c.fault + "</soap:Fault>"), appFun(), op);
            ADD_FAILURE() << c.name << ": read";
        } catch (const ServiceError &e) {
            EXPECT_EQ(e.kind(), ServiceError::Kind::Fault) << c.name;
            EXPECT_EQ(e.message(), c.message) << c.name;
            EXPECT_EQ(e.faultString(), c.faultString) << c.name;
        }
    }
    // Made by hand (as scripted ports do), a fault's message is its text.
    EXPECT_EQ(ServiceError(ServiceError::Kind::Fault, u"拒绝"_s).faultString(), u"拒绝"_s);
    EXPECT_TRUE(ServiceError(ServiceError::Kind::Transport, u"refused"_s).faultString().isEmpty());
}

// Builds depth opening tags, the inner text, then depth closing tags; nested("b", 2, "x") gives
// "<b><b>x</b></b>".
QByteArray nested(const QByteArray &name, int depth, const QByteArray &inner) {
    return QByteArray("<" + name + ">").repeated(depth) + inner +
           QByteArray("</" + name + ">").repeated(depth);
}

// Replies that nest elements without end: read in a flat loop and refused past the
// depth limit as a reply that cannot be used, never a crash.
TEST(SoapReply, DeepNestingIsABadReply) {
    // Each case nests 100000 levels in a different part of the reply; all must fail as BadReply
    // with a message naming the 32-level limit.
    const contract::Operation &op = *appFun().operation("GetDepart");
    const struct {
        const char *name;
        QByteArray body;
    } cases[] = {
        {"fault text", envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" +
                                nested("b", 100000, "x") + "</faultstring></soap:Fault>")},
        {"result", envelope("<GetDepartResponse xmlns=\"App_Fun\"><GetDepartResult>" +
                            nested("b", 100000, "x") + "</GetDepartResult></GetDepartResponse>")},
        {"header", "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header>" +
                       nested("h", 100000, "") + "</soap:Header><soap:Body/></soap:Envelope>"},
    };
    for (const auto &c : cases) {
        try {
            soap::readResult(c.body, appFun(), op);
            ADD_FAILURE() << c.name << ": read";
        } catch (const ServiceError &e) {
            EXPECT_EQ(e.kind(), ServiceError::Kind::BadReply) << c.name;
            EXPECT_TRUE(e.message().contains(u"deeper than 32 levels"_s)) << e.message().toStdString();
        }
    }
    // The WSDL reader is held to the same refusal on a document nested 100000 deep.
    EXPECT_THROW(soap::readEndpoint(nested("x", 100000, ""), u"AppFun"_s, u"AppFunSoap"_s), ServiceError);

    // Markup inside a fault text within the limit is read as its text.
    try {
        // Envelope, Body, Fault, faultstring and 20 b levels stay under the limit, and the text
        // pieces a, b and c join into "abc".
        soap::readResult(envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>a" +
                                  nested("b", 20, "b") + "c</faultstring></soap:Fault>"),
                         appFun(), op);
        ADD_FAILURE() << "read";
    } catch (const ServiceError &e) {
        EXPECT_EQ(e.kind(), ServiceError::Kind::Fault);
        EXPECT_EQ(e.message(), u"abc"_s);
    }
}

TEST(SoapReply, BooleanResults) {
    // True is "true" or "1", with surrounding whitespace allowed; false is "false" or "0"; empty
    // text, other spellings and other numbers throw.
    for (const char *t : {"true", "1", " true\n"})
        EXPECT_TRUE(soap::readBoolean(QLatin1String(t), "AddDepart")) << t;
    for (const char *f : {"false", "0"})
        EXPECT_FALSE(soap::readBoolean(QLatin1String(f), "AddDepart")) << f;
    for (const char *bad : {"", "True", "yes", "2", "truex"})
        EXPECT_THROW(soap::readBoolean(QLatin1String(bad), "AddDepart"), ServiceError) << bad;
    // A Boolean result is never null: a response without it is no answer.
    EXPECT_THROW(soap::readResult(envelope("<AddDepartResponse xmlns=\"App_Fun\"/>"), appFun(),
                                  *appFun().operation(QStringLiteral("AddDepart"))),
                 ServiceError);
}

// The WSDL documents against the contract table: schema, actions, binding, address.
TEST(WsdlDocuments, DescribeEveryPortAsTheContractDoes) {
    const QString base = u"http://127.0.0.1:4567"_s;
    for (const contract::Port &port : contract::ports()) {
        SCOPED_TRACE(port.portName.toStdString());
        // One document per port, with addresses built from base.
        const QByteArray doc = contract::wsdlDocument(port.id, base);
        ASSERT_FALSE(doc.isEmpty());
        // The soap:address read for the port's own service and port names must be base followed by
        // the port's endpoint path.
        EXPECT_EQ(soap::readEndpoint(doc, port.serviceName, port.portName), base + port.endpointPath);

        QXmlStreamReader xml(doc);
        // Each untyped element is a request or response wrapper; typed elements after it are its
        // children, kept as "name:type" strings in order.
        QMap<QString, QStringList> elements; // element name -> "child:type" in order
        QMap<QString, QString> actions;
        QString current;
        QString schemaNs;
        int literalBodies = 0;
        bool documentStyleOnly = true;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto attr = [&](const char *n) {
                return xml.attributes().value(QLatin1String(n)).toString();
            };
            if (xml.name() == u"schema"_s) {
                schemaNs = attr("targetNamespace");
                EXPECT_EQ(attr("elementFormDefault"), "qualified");
            } else if (xml.name() == u"element"_s && xml.attributes().hasAttribute("type")) {
                elements[current].append(attr("name") + ':' + attr("type"));
            } else if (xml.name() == u"element"_s) {
                current = attr("name");
                // Touching the key records the wrapper even when it has no parameters, so the
                // count below still includes it.
                elements[current];
            } else if (xml.name() == u"operation"_s &&
                       xml.namespaceUri() == QLatin1String(soap::WsdlSoapNs)) {
                // The soap:operation element follows the wsdl:operation of the binding, so current
                // holds that operation's name here.
                actions[current] = attr("soapAction");
                documentStyleOnly = documentStyleOnly && attr("style") == "document";
            } else if (xml.name() == u"operation"_s) {
                current = attr("name");
            } else if (xml.name() == u"body"_s && attr("use") == "literal") {
                ++literalBodies;
            }
        }
        ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(schemaNs, port.targetNamespace);
        EXPECT_TRUE(documentStyleOnly);
        // Each operation has a literal body for its input and one for its output.
        EXPECT_EQ(literalBodies, 2 * port.operations.size());
        // A request wrapper and a response wrapper per operation, so no stray or missing elements
        // are allowed.
        EXPECT_EQ(elements.size(), 2 * port.operations.size());
        for (const contract::Operation &op : port.operations) {
            QStringList params;
            for (qsizetype i = 0; i < op.params.size(); ++i)
                params.append(op.params[i] + (i == op.booleanParam ? ":xs:boolean" : ":xs:string"));
            EXPECT_EQ(elements.value(op.name), params) << op.name.toStdString();
            EXPECT_EQ(elements.value(op.name + "Response"),
                      QStringList{op.name + "Result" + (op.booleanReply ? ":xs:boolean" : ":xs:string")});
            EXPECT_EQ(actions.value(op.name), port.soapAction(op.name));
        }
    }
    // Two actions are spelled out in full, so the expected value comes from the test rather than
    // from soapAction alone.
    EXPECT_EQ(contract::port(contract::PortId::NewViewer).soapAction("CheckViewer"), "New/CheckViewer");
    EXPECT_EQ(contract::port(contract::PortId::Login).soapAction("CheckUser"), "Check/CheckUser");
}

// An address is found only when both the service name and the port name match; a document that is
// not WSDL has none either.
TEST(WsdlDocuments, AnUnknownServiceOrPortHasNoAddress) {
    const QByteArray doc = contract::wsdlDocument(contract::PortId::Login, "http://h");
    EXPECT_THROW(soap::readEndpoint(doc, "Login", "ChatServiceSoap"), ServiceError);
    EXPECT_THROW(soap::readEndpoint(doc, "ChatService", "LoginSoap"), ServiceError);
    EXPECT_THROW(soap::readEndpoint("<html/>", "Login", "LoginSoap"), ServiceError);
}

// Each row fixes a client's port, the exact WSDL path, whose letter case differs between clients
// of the same port, and the Content-Type it sends.
TEST(ClientRows, PortWsdlPathAndHeadersOfEveryClient) {
    using contract::PortId;
    struct Expected {
        ServiceClient client;
        PortId port;
        const char *wsdlPath;
        const char *contentType;
    } rows[] = {
        {ServiceClient::SignIn, PortId::Login, "/Login.asmx?wsdl", "text/xml"},
        {ServiceClient::VisitorWatch, PortId::NewViewer, "/NewViewer.asmx?wsdl",
         "text/xml; charset=\"utf-8\""},
        {ServiceClient::AgentState, PortId::Login, "/Login.asmx?wsdl", "text/xml; charset=\"utf-8\""},
        {ServiceClient::ChatRequests, PortId::ChatService, "/ChatService.asmx?wsdl",
         "text/xml; charset=\"utf-8\""},
        {ServiceClient::DirectoryChanges, PortId::AppFun, "/appfun.asmx?wsdl", "text/xml; charset=\"utf-8\""},
        {ServiceClient::CompanyData, PortId::AppFun, "/appfun.asmx?wsdl", "text/xml; charset=\"utf-8\""},
        {ServiceClient::LeftMessages, PortId::ChatService, "/chatservice.asmx?wsdl", "text/xml"},
        {ServiceClient::ChatSlot, PortId::ChatService, "/ChatService.asmx?wsdl",
         "text/xml; charset=\"utf-8\""},
        {ServiceClient::PersonalOptions, PortId::AppFun, "/appfun.asmx?wsdl", "text/xml; charset=\"utf-8\""},
        {ServiceClient::FileWindow, PortId::ChatService, "/ChatService.asmx?wsdl",
         "text/xml; charset=\"utf-8\""},
    };
    // Guards against a client added to the table without a row here.
    ASSERT_EQ(serviceClientRows().size(), std::size(rows));
    DeploySettings settings;
    // The trailing slash must not double: the expected URL joins the base without it to the path.
    settings.serviceBase = "http://127.0.0.1:9/";
    for (const Expected &e : rows) {
        const auto client = makeSoapClient(e.client, settings);
        const contract::Port &port = contract::port(e.port);
        SCOPED_TRACE(port.portName.toStdString() + " " + e.wsdlPath);
        EXPECT_EQ(client->port().id, e.port);
        EXPECT_EQ(client->wsdlUrl(), QString("http://127.0.0.1:9") + e.wsdlPath);
        const QString op = port.operations.first().name;
        // Headers are checked for the port's first operation; the SOAPAction value is the
        // contract's action wrapped in double quotes.
        const HttpClient::Headers headers = client->requestHeaders(op);
        const HttpClient::Headers expected = {{"Content-Type", e.contentType},
                                              {"SOAPAction", '"' + port.soapAction(op).toUtf8() + '"'}};
        EXPECT_EQ(headers, expected);
    }
}

} // namespace
