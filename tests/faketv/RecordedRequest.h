#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

// One request as the fake TV received it, kept for the test's assertions.
struct RecordedRequest {
    using Header = QPair<QByteArray, QByteArray>;
    using QueryItem = QPair<QString, QString>;

    quint64 connectionId = 0; // the same for requests that shared one connection
    QByteArray method;
    QString path;                // percent-decoded, without the query
    QByteArray rawQuery;         // exactly as on the wire, without the "?"
    QList<QueryItem> queryItems; // in wire order; "+" stays a "+"
    QList<Header> headers;       // in wire order, names as sent
    qint64 bodyLength = 0;       // every body byte received
    QByteArray body;             // the first bytes of the body, up to the server's keep limit

    // First value of the header, names compared without regard to case; null when absent.
    QByteArray header(QByteArrayView name) const;
    QList<QByteArray> headerValues(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;

    // First value of the query item; null when absent.
    QString queryValue(const QString& key) const;
    bool hasQueryItem(const QString& key) const;
};

Q_DECLARE_METATYPE(RecordedRequest)
