#pragma once

#include <QString>
#include <QWidget>

// The child of `view` with that object name; the test program stops when there
// is none, since every later step would only fail less clearly.
template <typename Widget = QWidget> Widget* namedPart(const QWidget* view, const QString& name) {
    auto* found = view->findChild<Widget*>(name);
    if (!found)
        qFatal("no part named %s", qPrintable(name));
    return found;
}
