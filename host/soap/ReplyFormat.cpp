#include "host/soap/ReplyFormat.h"

#include <algorithm>

namespace host {

QString formatBool(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString formatList(const QStringList &values) {
    QStringList fields;
    for (const QString &v : values) {
        const bool quote = v.startsWith(QLatin1Char('"')) || std::any_of(v.cbegin(), v.cend(), [](QChar c) {
                               return c == QLatin1Char(',') || c.unicode() <= 32;
                           });
        fields << (quote ? QLatin1Char('"') + QString(v).replace(QLatin1String("\""), QLatin1String("\"\"")) +
                               QLatin1Char('"')
                         : v);
    }
    return fields.join(QLatin1Char(','));
}

QString formatChatRequest(const ChatRequest &request) {
    const VisitorDetails &d = request.details;
    const QString details =
        QStringList{d.ip, d.keyword, d.browser, d.engine, d.resolution, d.region}.join(QLatin1Char('|'));
    return QStringList{request.chatCode, request.visitorId, request.opening, details}.join(QLatin1Char(','));
}

QString formatVisitorTexts(const VisitorTexts &texts) {
    // Texts that arrived between two polls go out together, one line each. The
    // console takes a reply of exactly "leave" for the visitor leaving; a visitor
    // who typed just that word gets it with its first letter as a character
    // reference, which the console shows as the same word.
    if (!texts.texts.isEmpty()) {
        const QString joined = texts.texts.join(QStringLiteral("<br>"));
        return joined == QLatin1String("leave") ? QStringLiteral("&#108;eave") : joined;
    }
    return texts.visitorLeft ? QStringLiteral("leave") : QString();
}

QString formatLeftMessages(const QList<LeftMessage> &messages) {
    QStringList records;
    for (const LeftMessage &m : messages) {
        const VisitorDetails &d = m.details;
        records.append(QStringList{QString::number(m.id), m.visitorId, m.time, m.name, m.phone, m.email,
                                   m.subject, m.content, d.ip, d.keyword, d.browser, d.engine, d.resolution,
                                   m.unused, d.region}
                           .join(QLatin1Char('|')));
    }
    return records.join(QLatin1Char('#'));
}

QString formatCompany(const Company &c) {
    return formatList({c.siteAccount, c.name, c.website, c.contact, c.email, c.mobile, c.telephone, c.fax,
                       c.address, c.postCode, c.qq});
}

QString formatAgentInfo(const Agent &a) {
    return formatList({a.displayName, a.email, a.mobile, formatBool(a.admin), a.department});
}

QString formatDepartments(const QStringList &names) {
    return formatList(names);
}

} // namespace host
