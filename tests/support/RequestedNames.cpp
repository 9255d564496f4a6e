/*
 * Gives one entry per recorded request, repeats included, whatever the request's method.
 */
#include "support/RequestedNames.h"

#include "faketv/FakeTV.h"

QStringList requestedNames(const FakeTV& tv, const QString& path) {
    QStringList names;
    for (const RecordedRequest& request : tv.requestsTo(path))
        names.append(request.queryValue(QStringLiteral("name")));
    return names;
}
