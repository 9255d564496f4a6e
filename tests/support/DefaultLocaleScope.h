#pragma once

#include <QLocale>

// Qt's default locale, switched for as long as the scope lives and restored
// even when the test fails.
class DefaultLocaleScope {
public:
    explicit DefaultLocaleScope(const QLocale& locale) : previous_(QLocale()) {
        QLocale::setDefault(locale);
    }
    ~DefaultLocaleScope() { QLocale::setDefault(previous_); }
    DefaultLocaleScope(const DefaultLocaleScope&) = delete;
    DefaultLocaleScope& operator=(const DefaultLocaleScope&) = delete;

private:
    QLocale previous_;
};
