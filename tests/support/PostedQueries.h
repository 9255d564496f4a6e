#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class FakeTV;

// The raw query of every POST the fake TV received at `path`, in order: the
// commands sent there, without the polls, which are GETs.
QList<QByteArray> postedQueries(const FakeTV& tv, const QString& path);
