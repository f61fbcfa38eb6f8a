#pragma once

// A visitor as the visitor page speaks to the host: starts a chat (with the
// name, first text and referrer he gives, and a browser's User-Agent), then
// sends, reports typing and leaves by his chat's token.

#include "core/HttpClient.h"
#include "tests/support/HostProcess.h"

#include <QJsonDocument>
#include <QJsonObject>

struct VisitorClient {
    static constexpr const char *UserAgent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0";

    explicit VisitorClient(HostProcess &h)
        : host(h) {}

    HostProcess &host;
    HttpClient http;
    // The chat's token, once started.
    QString token;

    // One call of the visitor API; its JSON answer.
    QJsonObject post(const QString &what, const QJsonObject &body) {
        const HttpResponse r = http.post(host.url(QStringLiteral("/visitor/api/") + what),
                                         QJsonDocument(body).toJson(QJsonDocument::Compact),
                                         {{"Content-Type", "application/json"}, {"User-Agent", UserAgent}});
        return QJsonDocument::fromJson(r.body).object();
    }
    void start(const QString &name, const QString &text, const QString &referrer = {},
               const QString &company = QStringLiteral("C1001")) {
        token = post(QStringLiteral("start"),
                     {{"company", company}, {"name", name}, {"text", text}, {"referrer", referrer}})
                    .value(QStringLiteral("chat"))
                    .toString();
    }
    void send(const QString &text) { post(QStringLiteral("send"), {{"chat", token}, {"text", text}}); }
    void typing(const QString &text) { post(QStringLiteral("typing"), {{"chat", token}, {"text", text}}); }
    void leave() { post(QStringLiteral("leave"), {{"chat", token}}); }
};
