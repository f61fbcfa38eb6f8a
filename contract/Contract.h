#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The wire contract of the service host: its four SOAP ports, their operations
// with the arguments in declared order, and how each port is addressed. Both the
// console's clients and the local service host are driven by this one table.
namespace contract {

enum class PortId { Login, ChatService, NewViewer, AppFun };

struct Operation {
    QString name;
    QStringList params;    // in declared order
    int booleanParam = -1; // index of the one Boolean argument, if any
    bool booleanReply = false;
};

struct Port {
    PortId id;
    QString portName;     // "LoginSoap"
    QString serviceName;  // "Login"
    QString wsdlPath;     // "/Login.asmx?wsdl"
    QString endpointPath; // "/Login.asmx"
    QString wsdlFile;     // resource holding the WSDL document
    QString targetNamespace;
    QString actionTemplate; // "Check/%operationName%"
    QList<Operation> operations;

    const Operation *operation(const QString &name) const;
    QString soapAction(const QString &operationName) const;
};

const QList<Port> &ports();
const Port &port(PortId id);
// The port whose endpoint path matches, ignoring ASCII case as the service's web
// server does ("/chatservice.asmx" and "/ChatService.asmx" are one endpoint).
const Port *portByEndpoint(const QString &path);

// The WSDL document of a port with its service address set to endpointBase
// (scheme, host and port, no trailing slash).
QByteArray wsdlDocument(PortId id, const QString &endpointBase);

} // namespace contract
