/*
 * Picks the POSTs from the TV's record of one path; no match gives an empty list.
 */
#include "support/PostedQueries.h"

#include "faketv/FakeTV.h"

QList<QByteArray> postedQueries(const FakeTV& tv, const QString& path) {
    QList<QByteArray> queries;
    for (const RecordedRequest& request : tv.requestsTo(path)) {
        if (request.method == "POST")
            queries.append(request.rawQuery);
    }
    return queries;
}
