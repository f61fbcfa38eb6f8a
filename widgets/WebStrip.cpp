/*
 * Fetches a web page and shows it as HTML, decoding UTF-8 or GBK text. navigate aborts any earlier
 * reply before starting the next, and the finished handler ignores a reply that is no longer the
 * current one. loadResource answers every request with nothing, so no pictures or scripts are
 * fetched.
 */
#include "widgets/WebStrip.h"

#include "core/Gbk.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>

WebStrip::WebStrip(QWidget *parent)
    : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

void WebStrip::navigate(const QUrl &url) {
    m_address = url;
    if (m_reply) {
        m_reply->abort();
        m_reply = nullptr;
    }
    // An invalid address or a non-http(s) scheme reports failure at once; m_address still records
    // it.
    if (!url.isValid() ||
        !(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        Q_EMIT documentComplete(false);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // A stalled transfer ends after ten seconds as an error, reported as false.
    request.setTransferTimeout(10000);
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply != m_reply)
            return;
        m_reply = nullptr;
        const bool ok = reply->error() == QNetworkReply::NoError;
        if (ok) {
            const QByteArray body = reply->readAll();
            const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
            QStringDecoder utf8(QStringDecoder::Utf8);
            QString text = utf8.decode(body);
            // UTF-8 is tried first; GBK is used when decoding fails or the content type names it,
            // e.g. "text/html; charset=gb2312".
            if (utf8.hasError() || type.contains(QLatin1String("gb")))
                text = gbk::decode(body);
            setHtml(text);
        }
        Q_EMIT documentComplete(ok);
    });
}

QVariant WebStrip::loadResource(int, const QUrl &) {
    return {};
}
