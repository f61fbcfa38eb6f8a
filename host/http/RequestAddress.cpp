#include "host/http/RequestAddress.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace host {

bool isPlainHostHeader(const QByteArray &host) {
    static const QRegularExpression name(QStringLiteral(
        R"(^([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*(:[0-9]{1,5})?$)"));
    static const QRegularExpression bracketed(QStringLiteral(R"(^\[([0-9A-Fa-f:.]+)\](:[0-9]{1,5})?$)"));
    if (host.isEmpty() || host.size() > 260)
        return false;
    const QString text = QString::fromLatin1(host);
    QRegularExpressionMatch m = bracketed.match(text);
    QString port;
    if (m.hasMatch()) {
        if (QHostAddress(m.captured(1)).protocol() != QAbstractSocket::IPv6Protocol)
            return false;
        port = m.captured(2).mid(1);
    } else if ((m = name.match(text)).hasMatch()) {
        port = m.captured(5).mid(1);
    } else {
        return false;
    }
    return port.isEmpty() || port.toUInt() <= 65535;
}

QString requestAddress(const HttpRequest &request, const HttpServer &server) {
    const QByteArray host = request.header("Host");
    if (isPlainHostHeader(host))
        return QString::fromLatin1(host);
    const QHostAddress listening = server.address();
    const bool wildcard = listening.isNull() || listening == QHostAddress(QHostAddress::AnyIPv4) ||
                          listening == QHostAddress(QHostAddress::AnyIPv6) ||
                          listening == QHostAddress(QHostAddress::Any);
    const QString address = wildcard ? QStringLiteral("127.0.0.1")
                            : listening.protocol() == QAbstractSocket::IPv6Protocol
                                ? QStringLiteral("[%1]").arg(listening.toString())
                                : listening.toString();
    return QStringLiteral("%1:%2").arg(address).arg(server.port());
}

QString publicBaseAddress(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
        (!url.path().isEmpty() && url.path() != QLatin1String("/")))
        return {};
    const QString authority = url.authority(QUrl::FullyEncoded);
    if (!isPlainHostHeader(authority.toLatin1()))
        return {};
    return url.scheme() + QStringLiteral("://") + authority;
}

} // namespace host
