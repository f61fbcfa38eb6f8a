/*
 * Holds a fixed table of the four SOAP ports, each with its id, names, endpoint path, bundled WSDL
 * file, SOAP action template and operations with their parameter names. The table is built on the
 * first call to ports() and returned by reference from then on. port, portByEndpoint and
 * Port::operation search it one entry at a time. wsdlDocument reads a port's bundled WSDL and
 * points its localhost address at the endpoint base it is given.
 */
#include "contract/Contract.h"

#include <QFile>

namespace contract {

namespace {

// text and boolean differ only in the last flag and in the parameter index; -1 means no parameter
// is picked out.
Operation text(const char *name, QStringList params) {
    return Operation{QString::fromLatin1(name), std::move(params), -1, false};
}

Operation boolean(const char *name, QStringList params, int booleanParam = -1) {
    return Operation{QString::fromLatin1(name), std::move(params), booleanParam, true};
}

QList<Port> makePorts() {
    // These are the eight parameters shared by AddService and EditService; the index 6 passed
    // below picks out "sys" as their boolean parameter.
    const QStringList service = {QStringLiteral("s_name"), QStringLiteral("s_showname"),
                                 QStringLiteral("s_pwd"),  QStringLiteral("d_name"),
                                 QStringLiteral("email"),  QStringLiteral("mobile"),
                                 QStringLiteral("sys"),    QStringLiteral("cid")};
    return {
        {PortId::Login,
         QStringLiteral("LoginSoap"),
         QStringLiteral("Login"),
         QStringLiteral("/Login.asmx?wsdl"),
         QStringLiteral("/Login.asmx"),
         QStringLiteral(":/wsdl/Login.wsdl"),
         QStringLiteral("Check"),
         QStringLiteral("Check/%operationName%"),
         {text("CheckUser", {"c_name", "u_name", "u_password", "statu"}),
          boolean("SetState", {"u_name", "state", "c_code"})}},
        {PortId::ChatService,
         QStringLiteral("ChatServiceSoap"),
         QStringLiteral("ChatService"),
         QStringLiteral("/ChatService.asmx?wsdl"),
         QStringLiteral("/ChatService.asmx"),
         QStringLiteral(":/wsdl/ChatService.wsdl"),
         QStringLiteral("Chat"),
         QStringLiteral("Chat/%operationName%"),
         {text("GetChatId", {"u_id", "c_id"}), boolean("RemoveChatId", {"u_id", "chatcode", "c_id"}),
          text("GetChatLog", {"c_id", "chatcode"}), boolean("WriteLog", {"c_id", "chatcode", "msg"}),
          text("GetLeaveMsg", {"sid", "c_code"})}},
        {PortId::NewViewer,
         QStringLiteral("NewViewerSoap"),
         QStringLiteral("NewViewer"),
         QStringLiteral("/NewViewer.asmx?wsdl"),
         QStringLiteral("/NewViewer.asmx"),
         QStringLiteral(":/wsdl/NewViewer.wsdl"),
         QStringLiteral("New"),
         QStringLiteral("New/CheckViewer"),
         {text("CheckViewer", {"sid", "c_code"})}},
        {PortId::AppFun,
         QStringLiteral("AppFunSoap"),
         QStringLiteral("AppFun"),
         QStringLiteral("/appfun.asmx?wsdl"),
         QStringLiteral("/appfun.asmx"),
         QStringLiteral(":/wsdl/appfun.wsdl"),
         QStringLiteral("App_Fun"),
         QStringLiteral("App_Fun/%operationName%"),
         {boolean("AddDepart", {"d_name", "cid"}), boolean("EditDepart", {"d_name", "d_name_old", "cid"}),
          boolean("DelDepart", {"d_name", "cid"}), boolean("AddService", service, 6),
          boolean("EditService", service, 6), boolean("DelService", {"s_name", "cid"}),
          boolean("UpdateHelloTitle", {"title", "sid", "cid"}),
          boolean("UpdateInviteTitle", {"title", "sid", "cid"}),
          boolean("UpdateCompany", {"linker", "email", "phone", "mobile", "address", "fax", "mailcode", "qq",
                                    "domain", "cid"}),
          text("GetCompany", {"cid"}), text("GetServerInfo", {"cid", "sid"}), text("GetDepart", {"cid"})}},
    };
}

} // namespace

const Operation *Port::operation(const QString &name) const {
    // The first operation whose name matches exactly is returned; an unknown name gives null.
    for (const Operation &op : operations)
        if (op.name == name)
            return &op;
    return nullptr;
}

QString Port::soapAction(const QString &operationName) const {
    QString action = actionTemplate;
    // Every placeholder is replaced: "Chat/%operationName%" with GetChatId gives "Chat/GetChatId".
    // NewViewer's template has no placeholder and stays "New/CheckViewer".
    action.replace(QLatin1String("%operationName%"), operationName);
    return action;
}

const QList<Port> &ports() {
    // This function-local static is built once, on the first call, and shared by every later call.
    static const QList<Port> all = makePorts();
    return all;
}

const Port &port(PortId id) {
    for (const Port &p : ports())
        if (p.id == id)
            return p;
    // Every id must have an entry in the table; Q_UNREACHABLE declares that the fall-through
    // cannot happen.
    Q_UNREACHABLE();
}

const Port *portByEndpoint(const QString &path) {
    for (const Port &p : ports())
        if (p.endpointPath.compare(path, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

QByteArray wsdlDocument(PortId id, const QString &endpointBase) {
    const Port &p = port(id);
    QFile f(p.wsdlFile);
    // A resource that cannot be opened gives an empty array, not an error.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray doc = f.readAll();
    doc.replace("http://localhost" + p.endpointPath.toUtf8(), (endpointBase + p.endpointPath).toUtf8());
    return doc;
}

} // namespace contract
