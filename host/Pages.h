#pragma once

#include <QString>

namespace host {

struct VersionPage;

// The web pages the host serves besides the ports (UTF-8 HTML).
QString versionPageText(const VersionPage &page);                                // "/bbh.html"
QString makerHomePage();                                                         // "/"
QString registrationPage();                                                      // "/reg.asp"
QString companyCodePage(const QString &companyCode, const QString &hostAddress); // "/getcode.asp?cid="
QString notFoundPage();

} // namespace host
