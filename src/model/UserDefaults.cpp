#include "model/UserDefaults.h"

#include <cmath>
#include <limits>

UserDefaults::UserDefaults() : settings_(QStringLiteral("Yoxa"), QStringLiteral("Vodadereda")) {}

QString UserDefaults::storageKey(const QString& key) {
    QString escaped;
    escaped.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'%' || c == u'/' || c == u'\\')
            escaped += u'%' + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            escaped += c;
    }
    return escaped;
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QVariant value = settings_.value(storageKey(key));
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

namespace {

// Doubles step by 2048 near the 64-bit limit, so 2^63 is what the largest counts were rounded to
// when they were stored as a double: it reads as the largest count. Anything farther out was never
// a count.
std::optional<qint64> truncatedToWhole(double number) {
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(number) || number > kLimit || number < -kLimit)
        return std::nullopt;
    if (number == kLimit)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(number);
}

} // namespace

std::optional<qint64> UserDefaults::wholeNumber(const QString& key) const {
    const QVariant value = settings_.value(storageKey(key));
    if (!value.isValid())
        return std::nullopt;
    // Once through the settings file every value reads back as text. A whole number is parsed as
    // one, so that no digit is lost on the way through a double.
    const QString text = value.toString();
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok);
    if (ok)
        return whole;
    const double number = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return truncatedToWhole(number);
}

void UserDefaults::setString(const QString& key, const QString& value) {
    settings_.setValue(storageKey(key), value);
}

void UserDefaults::setWholeNumber(const QString& key, qint64 value) {
    settings_.setValue(storageKey(key), value);
}

void UserDefaults::remove(const QString& key) {
    settings_.remove(storageKey(key));
}
