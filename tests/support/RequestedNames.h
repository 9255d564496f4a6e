#pragma once

#include <QString>
#include <QStringList>

class FakeTV;

// The "name" query item of every request the fake TV received at `path`, in order.
QStringList requestedNames(const FakeTV& tv, const QString& path);
