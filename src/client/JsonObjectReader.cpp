#include "client/JsonObjectReader.h"

#include "client/RequestError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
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

// Far below the parser's own limit, so that an element parsed on its own is
// never accepted where the whole body would be refused for its depth.
constexpr int kSplitDepthLimit = 64;

// Finds the long arrays of a body, checking no more than what tells where
// they and their elements begin and end; the JSON parser judges everything
// else. Any doubt about where a part ends, or which key a value belongs to,
// leaves the body to be parsed whole.
class LongArraySplitter {
public:
    LongArraySplitter(const QByteArray& body, std::span<const QLatin1StringView> names)
        : body_(body), names_(names) {}

    // The body with the long arrays left empty, and their elements; none when
    // the body is to be parsed whole.
    std::optional<std::pair<QByteArray, QHash<QString, QList<QByteArrayView>>>> split() {
        qsizetype at = skipWhiteSpace(0);
        if (at == body_.size() || body_[at] != '{')
            return std::nullopt;
        QByteArray rest;
        qsizetype copiedUpTo = 0;
        int depth = 0;
        bool atKey = false;
        while (at < body_.size()) {
            const char c = body_[at];
            if (c == '"' && depth == 1 && atKey) {
                atKey = false;
                const std::optional<qsizetype> end = stringEnd(at);
                if (!end || !enterKey(at, *end, rest, copiedUpTo, at))
                    return std::nullopt;
                continue;
            }
            const std::optional<qsizetype> next = stepOver(at, depth);
            if (!next)
                return std::nullopt;
            if ((c == '{' || c == ',') && depth == 1)
                atKey = true;
            at = *next;
        }
        if (parts_.isEmpty())
            return std::nullopt;
        rest += QByteArrayView(body_).sliced(copiedUpTo);
        return std::pair(std::move(rest), std::move(parts_));
    }

private:
    // A key at the top level: when it names a long array, its elements are
    // taken and the array is left empty in `rest`. `at` moves past what was
    // read. False when the body is to be parsed whole.
    bool enterKey(qsizetype start, qsizetype end, QByteArray& rest, qsizetype& copiedUpTo,
                  qsizetype& at) {
        const QByteArrayView key = QByteArrayView(body_).sliced(start + 1, end - start - 2);
        // An escape could spell a key of another, which the parser would join.
        if (key.contains('\\'))
            return false;
        at = end;
        const auto named = std::find(names_.begin(), names_.end(), QLatin1StringView(key));
        if (named == names_.end())
            return true;
        // Of keys given twice the parser keeps one, which need not be the one split.
        if (namesSeen_.contains(*named))
            return false;
        namesSeen_.insert(*named);
        const qsizetype colon = skipWhiteSpace(end);
        if (colon == body_.size() || body_[colon] != ':')
            return true;
        const qsizetype open = skipWhiteSpace(colon + 1);
        if (open == body_.size() || body_[open] != '[')
            return true;
        const std::optional<qsizetype> close = elementsOf(open, parts_[*named]);
        if (!close)
            return false;
        rest += QByteArrayView(body_).sliced(copiedUpTo, open - copiedUpTo);
        rest += "[]";
        copiedUpTo = *close;
        at = *close;
        return true;
    }

    // The array that begins at `open`, as objects separated by commas; the
    // end of the array, or none for anything else.
    std::optional<qsizetype> elementsOf(qsizetype open, QList<QByteArrayView>& elements) const {
        qsizetype at = skipWhiteSpace(open + 1);
        if (at < body_.size() && body_[at] == ']')
            return at + 1;
        while (at < body_.size() && body_[at] == '{') {
            const std::optional<qsizetype> end = objectEnd(at);
            if (!end)
                return std::nullopt;
            elements.append(QByteArrayView(body_).sliced(at, *end - at));
            at = skipWhiteSpace(*end);
            if (at == body_.size())
                return std::nullopt;
            if (body_[at] == ']')
                return at + 1;
            if (body_[at] != ',')
                return std::nullopt;
            at = skipWhiteSpace(at + 1);
        }
        return std::nullopt;
    }

    // Past the bracket that closes the one at `open`, counted over the
    // brackets outside strings; the parser checks that they pair.
    std::optional<qsizetype> objectEnd(qsizetype open) const {
        int depth = 0;
        qsizetype at = open;
        do {
            const std::optional<qsizetype> next = stepOver(at, depth);
            if (!next)
                return std::nullopt;
            at = *next;
        } while (depth > 0 && at < body_.size());
        if (depth > 0)
            return std::nullopt;
        return at;
    }

    // Past the string or the one character at `at`, with `depth` counting
    // the brackets open; none for a string never closed or too deep a nesting.
    std::optional<qsizetype> stepOver(qsizetype at, int& depth) const {
        const char c = body_[at];
        if (c == '"')
            return stringEnd(at);
        if (c == '{' || c == '[') {
            if (++depth > kSplitDepthLimit)
                return std::nullopt;
        } else if (c == '}' || c == ']') {
            --depth;
        }
        return at + 1;
    }

    // Past the quote that closes the string opened at `open`.
    std::optional<qsizetype> stringEnd(qsizetype open) const {
        for (qsizetype at = open + 1; at < body_.size(); ++at) {
            if (body_[at] == '\\')
                ++at;
            else if (body_[at] == '"')
                return at + 1;
        }
        return std::nullopt;
    }

    qsizetype skipWhiteSpace(qsizetype at) const {
        while (at < body_.size() && isJsonWhiteSpace(body_[at]))
            ++at;
        return at;
    }

    const QByteArray& body_;
    std::span<const QLatin1StringView> names_;
    QSet<QLatin1StringView> namesSeen_;
    QHash<QString, QList<QByteArrayView>> parts_;
};

} // namespace

JsonObjectReader::JsonObjectReader(QJsonObject object) : object_(std::move(object)) {}

JsonObjectReader JsonObjectReader::ofBodyInParts(const QByteArray& body,
                                                 std::span<const QLatin1StringView> longArrays) {
    auto split = LongArraySplitter(body, longArrays).split();
    if (!split)
        return JsonObjectReader(parseJsonObjectBody(body));
    JsonObjectReader reader(parseJsonObjectBody(split->first));
    reader.partsByKey_ = std::move(split->second);
    return reader;
}

QJsonValue JsonObjectReader::parsedPart(QByteArrayView element) {
    return parseJsonObjectBody(QByteArray::fromRawData(element.data(), element.size()));
}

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
