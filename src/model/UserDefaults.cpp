#include "model/UserDefaults.h"

#include <cmath>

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

std::optional<double> UserDefaults::number(const QString& key) const {
    const QVariant value = settings_.value(storageKey(key));
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

void UserDefaults::setString(const QString& key, const QString& value) {
    settings_.setValue(storageKey(key), value);
}

void UserDefaults::setNumber(const QString& key, double value) {
    settings_.setValue(storageKey(key), value);
}

void UserDefaults::remove(const QString& key) {
    settings_.remove(storageKey(key));
}
