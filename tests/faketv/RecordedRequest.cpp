/*
 * Looks up headers and query items by scanning their lists in wire order, so the first of several
 * equal names wins.
 */
#include "RecordedRequest.h"

#include <algorithm>

namespace {

bool sameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// An absent header gives a null array; hasHeader() states presence directly.
QByteArray RecordedRequest::header(QByteArrayView name) const {
    const auto found = std::find_if(headers.cbegin(), headers.cend(),
                                    [name](const Header& h) { return sameName(h.first, name); });
    return found == headers.cend() ? QByteArray() : found->second;
}

// Keeps each instance as its own value, without splitting at commas; the list is empty when the
// header is absent.
QList<QByteArray> RecordedRequest::headerValues(QByteArrayView name) const {
    QList<QByteArray> values;
    for (const Header& h : headers) {
        if (sameName(h.first, name))
            values.append(h.second);
    }
    return values;
}

bool RecordedRequest::hasHeader(QByteArrayView name) const {
    return std::any_of(headers.cbegin(), headers.cend(),
                       [name](const Header& h) { return sameName(h.first, name); });
}

// Unlike header names, keys are compared exactly, case included, and in decoded form: ask for "a
// b", not "a%20b".
QString RecordedRequest::queryValue(const QString& key) const {
    const auto found = std::find_if(queryItems.cbegin(), queryItems.cend(),
                                    [&key](const QueryItem& item) { return item.first == key; });
    return found == queryItems.cend() ? QString() : found->second;
}

bool RecordedRequest::hasQueryItem(const QString& key) const {
    return std::any_of(queryItems.cbegin(), queryItems.cend(),
                       [&key](const QueryItem& item) { return item.first == key; });
}
