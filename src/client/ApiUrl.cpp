#include "client/ApiUrl.h"

#include "client/TVEndpoint.h"

namespace {

// A host name from the network may contain anything; only names and literal
// addresses that QUrl accepts as a host, and that it does not read as user
// information, path or query, are used.
bool isUsableHost(const QString& host) {
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        if (c == u'@' || c == u'/' || c == u'?' || c == u'#' || c == u'\\' || c.isSpace() ||
            c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

std::optional<QUrl> ApiUrl::base(const TVEndpoint& device) {
    return base(device.host, device.port);
}

std::optional<QUrl> ApiUrl::base(const QString& host, int port) {
    if (!isUsableHost(host) || port < 0 || port > 65535)
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host, QUrl::StrictMode);
    url.setPort(port);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QUrl ApiUrl::make(const QUrl& base, const QString& path, const QList<QueryItem>& items) {
    QUrl url = base;
    QString fullPath = base.path();
    if (!fullPath.endsWith(u'/'))
        fullPath += u'/';
    url.setPath(fullPath + path);
    if (items.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(encodeQuery(items), QUrl::StrictMode);
    return url;
}

QString ApiUrl::encodeQuery(const QList<QueryItem>& items) {
    QByteArray query;
    for (const QueryItem& item : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(item.name);
        query += '=';
        query += QUrl::toPercentEncoding(item.value);
    }
    return QString::fromLatin1(query);
}
