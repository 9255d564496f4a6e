#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QUrl>

// Sends requests to a fake TV over its socket, with the headers the desktop sends, and waits
// for each whole reply; for tests that check what the TV answers.
class TVHttpClient {
public:
    using Query = QList<QPair<QString, QString>>;
    using Headers = QList<QNetworkReply::RawHeaderPair>;

    struct Reply {
        int status = 0; // 0 when no HTTP reply came
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body; // what arrived, also of a reply cut off
        Headers headers;

        // Names compared without regard to case; null when absent.
        QByteArray header(QByteArrayView name) const;
        QJsonObject json() const;
    };

    // What the TV knows a desktop by.
    struct Desktop {
        QByteArray clientId;
        QByteArray token; // sent when not empty
    };

    // Far beyond any load; only a broken fake TV makes a call wait this long.
    static constexpr int waitMs = 30'000;

    TVHttpClient();

    void setBaseUrl(const QUrl& baseUrl) { baseUrl_ = baseUrl; }

    // An empty reply when none has finished within waitMs.
    Reply send(const QByteArray& method, const QString& path, const Query& query = {},
               const Desktop& desktop = {}, const Headers& headers = {},
               const QByteArray& body = {});
    // The desktop with the token that the right code gets it.
    Desktop pair(const QByteArray& clientId, const QString& code);

private:
    QNetworkAccessManager network_;
    QUrl baseUrl_;
};
