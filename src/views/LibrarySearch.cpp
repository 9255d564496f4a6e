#include "views/LibrarySearch.h"

#include "model/Text.h"

#include <algorithm>

namespace {

bool matches(const FileGroup& group, const QString& query) {
    if (text::lowercased(group.title).contains(query))
        return true;
    const QList<RemoteFile> files = group.allFiles();
    return std::any_of(files.begin(), files.end(), [&](const RemoteFile& file) {
        return text::lowercased(file.name).contains(query);
    });
}

} // namespace

QList<FileGroup> filteredGroups(const QList<FileGroup>& groups, const QString& searchText) {
    const QString query = text::lowercased(text::trimmed(searchText));
    if (query.isEmpty())
        return groups;
    QList<FileGroup> kept;
    std::copy_if(groups.begin(), groups.end(), std::back_inserter(kept),
                 [&](const FileGroup& group) { return matches(group, query); });
    return kept;
}
