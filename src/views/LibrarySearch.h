#pragma once

#include "client/FileGroup.h"

#include <QList>
#include <QString>
#include <vector>

// The library rows that a search keeps, as their places in `groups`, in order:
// those whose title or one of whose file names contains the search text, letter
// case ignored. A search of only white space keeps every row.
std::vector<qsizetype> filteredGroups(const QList<FileGroup>& groups, const QString& searchText);

// The same, looking only at the places in `candidates`: enough when they are
// what a search kept whose trimmed text the new one contains, since a row that
// did not contain that text cannot contain a longer one.
std::vector<qsizetype> filteredGroups(const QList<FileGroup>& groups,
                                      const std::vector<qsizetype>& candidates,
                                      const QString& searchText);
