#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

struct TVEndpoint;

struct QueryItem {
    QString name;
    QString value;

    bool operator==(const QueryItem&) const = default;
};

// Every URL sent to a TV is built here, from parts: a host from the network
// can never change the shape of the URL, and every query key and value is
// percent-encoded in full ("+" as "%2B", "%" as "%25"), so that a file name
// reaches the TV exactly as written.
class ApiUrl {
public:
    // "http://" + host + ":" + port, or none when that is not a usable URL.
    static std::optional<QUrl> base(const TVEndpoint& device);
    static std::optional<QUrl> base(const QString& host, int port);

    // The base URL with `path` (such as "api/files") and the query items in order.
    static QUrl make(const QUrl& base, const QString& path, const QList<QueryItem>& items = {});

    static QString encodeQuery(const QList<QueryItem>& items);
};
