#pragma once

#include <QTextBrowser>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// A strip that shows one page of the maker's web site: the page is fetched in the
// background and shown as HTML, without scroll bars; links open in the system's
// browser. Nothing the page refers to (pictures, scripts) is fetched.
class WebStrip : public QTextBrowser {
    Q_OBJECT
public:
    explicit WebStrip(QWidget *parent = nullptr);
    void navigate(const QUrl &url);
    QUrl address() const { return m_address; }

Q_SIGNALS:
    // The page has been shown (or could not be fetched: ok false).
    void documentComplete(bool ok);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QUrl m_address;
};
