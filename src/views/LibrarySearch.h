#pragma once

#include "client/FileGroup.h"

#include <QList>
#include <QString>

// The library rows that a search keeps, in their order: those whose title or one
// of whose file names contains the search text, letter case ignored. A search of
// only white space keeps every row.
QList<FileGroup> filteredGroups(const QList<FileGroup>& groups, const QString& searchText);
