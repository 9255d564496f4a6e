#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <span>

// Reads the fields of one JSON object from the TV strictly: a required field must be
// present, not null and of its type; an optional one may be absent or null but not
// of another type. Every violation throws RequestError(CouldNotDecode), so a reply
// either decodes completely or not at all. Keys are case-sensitive; keys that no
// record asks for are ignored.
//
// A record type T takes part by providing `static T fromJson(const JsonObjectReader&)`.
class JsonObjectReader {
public:
    explicit JsonObjectReader(QJsonObject object);

    // The reader of a body whose top-level arrays named `longArrays` may be
    // long: their elements are parsed one at a time as they are read, and the
    // rest of the body apart from them. A parsed body takes several times its
    // size, and a list of a large library would otherwise be whole in memory
    // twice. What decodes and what fails is the same as when the body is
    // parsed whole. The reader refers into `body`, which must outlive it.
    static JsonObjectReader ofBodyInParts(const QByteArray& body,
                                          std::span<const QLatin1StringView> longArrays);

    QString requiredText(QStringView key) const;
    std::optional<QString> optionalText(QStringView key) const;
    bool requiredBool(QStringView key) const;
    std::optional<bool> optionalBool(QStringView key) const;
    double requiredDouble(QStringView key) const;
    std::optional<double> optionalDouble(QStringView key) const;
    // A whole number within the signed 64-bit range; 1e3 counts, 1.5 does not.
    qint64 requiredInt64(QStringView key) const;
    std::optional<qint64> optionalInt64(QStringView key) const;

    template <class T> T requiredRecord(QStringView key) const {
        return recordFrom<T>(requiredValue(key));
    }
    template <class T> std::optional<T> optionalRecord(QStringView key) const {
        return optionalOf(key, &JsonObjectReader::recordFrom<T>);
    }
    // One element that does not decode fails the whole list.
    template <class T> QList<T> requiredList(QStringView key) const {
        const QJsonValue value = requiredValue(key);
        const auto parts = partsByKey_.constFind(key.toString());
        if (parts != partsByKey_.cend())
            return listFromParts<T>(*parts);
        return listFrom<T>(value);
    }
    template <class T> std::optional<QList<T>> optionalList(QStringView key) const {
        if (!optionalValue(key))
            return std::nullopt;
        return requiredList<T>(key);
    }

    [[noreturn]] static void fail();

private:
    QJsonValue requiredValue(QStringView key) const;
    std::optional<QJsonValue> optionalValue(QStringView key) const;

    template <class Convert>
    auto optionalOf(QStringView key, Convert convert) const
        -> std::optional<decltype(convert(QJsonValue()))> {
        const std::optional<QJsonValue> value = optionalValue(key);
        if (!value)
            return std::nullopt;
        return convert(*value);
    }

    static QString textFrom(const QJsonValue& value);
    static bool boolFrom(const QJsonValue& value);
    static double doubleFrom(const QJsonValue& value);
    static qint64 int64From(const QJsonValue& value);
    static QJsonObject objectFrom(const QJsonValue& value);
    static QJsonArray arrayFrom(const QJsonValue& value);

    template <class T> static T recordFrom(const QJsonValue& value) {
        return T::fromJson(JsonObjectReader(objectFrom(value)));
    }
    template <class T> static QList<T> listFromParts(const QList<QByteArrayView>& elements) {
        QList<T> records;
        records.reserve(elements.size());
        for (const QByteArrayView element : elements)
            records.append(recordFrom<T>(parsedPart(element)));
        return records;
    }
    static QJsonValue parsedPart(QByteArrayView element);

    template <class T> static QList<T> listFrom(const QJsonValue& value) {
        const QJsonArray array = arrayFrom(value);
        QList<T> records;
        records.reserve(array.size());
        for (const QJsonValue& element : array)
            records.append(recordFrom<T>(element));
        return records;
    }

    QJsonObject object_;
    // The elements of the long arrays, which the object holds as empty arrays.
    QHash<QString, QList<QByteArrayView>> partsByKey_;
};

// The body as one JSON object in UTF-8; anything else throws CouldNotDecode.
QJsonObject parseJsonObjectBody(const QByteArray& body);

// Whether the body is the JSON literal null, possibly surrounded by JSON white space.
bool isJsonNullBody(const QByteArray& body);

// A record whose top-level arrays may be long names them in `kLongArrays`.
template <class T> T decodeJsonRecord(const QByteArray& body) {
    if constexpr (requires { T::kLongArrays; })
        return T::fromJson(JsonObjectReader::ofBodyInParts(body, T::kLongArrays));
    else
        return T::fromJson(JsonObjectReader(parseJsonObjectBody(body)));
}

// For replies where the TV answers null when it has nothing to report.
template <class T> std::optional<T> decodeOptionalJsonRecord(const QByteArray& body) {
    if (isJsonNullBody(body))
        return std::nullopt;
    return decodeJsonRecord<T>(body);
}
