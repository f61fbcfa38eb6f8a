#pragma once

#include <QString>

#include <optional>

namespace host {

// The version page "/bbh.html": the announced console version and notice, or a
// raw text served as it is (for pages that are not well formed).
struct VersionPage {
    QString version = QStringLiteral("6");
    QString notice = QStringLiteral("岚舟在线客服有新版本，请升级后使用。");
    std::optional<QString> raw;
};

// The web pages the host serves besides the ports (UTF-8 HTML).
QString versionPageText(const VersionPage &page);                                // "/bbh.html"
QString makerHomePage();                                                         // "/"
QString registrationPage();                                                      // "/reg.asp"
QString companyCodePage(const QString &companyCode, const QString &hostAddress); // "/getcode.asp?cid="
QString notFoundPage();

} // namespace host
