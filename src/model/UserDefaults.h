#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <optional>

// The user defaults store. Keys are used exactly as the rest of the program
// names them; characters that QSettings would read as structure ("/" starts a
// group, "\\" is its escape) are escaped, so that a host name from the network
// cannot move a value into another key.
class UserDefaults {
public:
    UserDefaults();

    std::optional<QString> string(const QString& key) const;
    // A whole number as setWholeNumber() stores it, or a double-precision number as earlier
    // versions did, truncated toward zero; none when the value is no number or lies beyond the
    // signed 64-bit range.
    std::optional<qint64> wholeNumber(const QString& key) const;
    void setString(const QString& key, const QString& value);
    void setWholeNumber(const QString& key, qint64 value);
    void remove(const QString& key);

    static QString storageKey(const QString& key);

private:
    QSettings settings_;
};
