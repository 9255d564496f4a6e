#include "client/JsonObjectReader.h"

#include "client/RequestError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace {

// 2^63: the first double above the qint64 range; every double below it down to
// -2^63 converts exactly once it is whole.
constexpr double int64Limit = 9223372036854775808.0;

bool isJsonWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

JsonObjectReader::JsonObjectReader(QJsonObject object) : object_(std::move(object)) {}

void JsonObjectReader::fail() {
    throw RequestError(RequestError::Kind::CouldNotDecode);
}

QString JsonObjectReader::requiredText(QStringView key) const {
    return textFrom(requiredValue(key));
}

std::optional<QString> JsonObjectReader::optionalText(QStringView key) const {
    return optionalOf(key, &JsonObjectReader::textFrom);
}

bool JsonObjectReader::requiredBool(QStringView key) const {
    return boolFrom(requiredValue(key));
}

std::optional<bool> JsonObjectReader::optionalBool(QStringView key) const {
    return optionalOf(key, &JsonObjectReader::boolFrom);
}

double JsonObjectReader::requiredDouble(QStringView key) const {
    return doubleFrom(requiredValue(key));
}

std::optional<double> JsonObjectReader::optionalDouble(QStringView key) const {
    return optionalOf(key, &JsonObjectReader::doubleFrom);
}

qint64 JsonObjectReader::requiredInt64(QStringView key) const {
    return int64From(requiredValue(key));
}

std::optional<qint64> JsonObjectReader::optionalInt64(QStringView key) const {
    return optionalOf(key, &JsonObjectReader::int64From);
}

QJsonValue JsonObjectReader::requiredValue(QStringView key) const {
    std::optional<QJsonValue> value = optionalValue(key);
    if (!value)
        fail();
    return *std::move(value);
}

std::optional<QJsonValue> JsonObjectReader::optionalValue(QStringView key) const {
    QJsonValue value = object_.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

QString JsonObjectReader::textFrom(const QJsonValue& value) {
    if (!value.isString())
        fail();
    QString text = value.toString();
    // The parser lets "\ud800" escapes through as lone surrogates. Such a name could
    // never be sent back to the TV intact, so it counts as undecodable like bad UTF-8.
    if (!text.isValidUtf16())
        fail();
    return text;
}

bool JsonObjectReader::boolFrom(const QJsonValue& value) {
    if (!value.isBool())
        fail();
    return value.toBool();
}

double JsonObjectReader::doubleFrom(const QJsonValue& value) {
    if (!value.isDouble())
        fail();
    return value.toDouble();
}

qint64 JsonObjectReader::int64From(const QJsonValue& value) {
    if (!value.isDouble())
        fail();
    // Integer literals within range arrive exact; going through double would round
    // values beyond 2^53. The parser rounds every other literal to a double first,
    // so one a little below -2^63 already reads as -2^63 here.
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    const double real = value.toDouble();
    if (real != std::trunc(real) || real < -int64Limit || real >= int64Limit)
        fail();
    return static_cast<qint64>(real);
}

QJsonObject JsonObjectReader::objectFrom(const QJsonValue& value) {
    if (!value.isObject())
        fail();
    return value.toObject();
}

QJsonArray JsonObjectReader::arrayFrom(const QJsonValue& value) {
    if (!value.isArray())
        fail();
    return value.toArray();
}

QJsonObject parseJsonObjectBody(const QByteArray& body) {
    // The parser itself refuses malformed UTF-8 inside strings.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        JsonObjectReader::fail();
    return document.object();
}

bool isJsonNullBody(const QByteArray& body) {
    const auto begin = std::find_if_not(body.cbegin(), body.cend(), isJsonWhiteSpace);
    const auto end = std::find_if_not(body.crbegin(), body.crend(), isJsonWhiteSpace).base();
    return begin < end && QByteArrayView(begin, end) == "null";
}
