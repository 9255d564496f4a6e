#include "views/LibrarySearch.h"

#include "model/Text.h"

#include <algorithm>

namespace {

// Compares in place: lower-casing every title and name on each keystroke would
// copy tens of thousands of texts in a large library.
bool contains(const QString& text, const QString& query) {
    return text.contains(query, Qt::CaseInsensitive);
}

bool matches(const FileGroup& group, const QString& query) {
    const auto fileMatches = [&](const RemoteFile& file) { return contains(file.name, query); };
    return contains(group.title, query) || (group.video && fileMatches(*group.video)) ||
           std::any_of(group.subtitles.begin(), group.subtitles.end(), fileMatches) ||
           std::any_of(group.others.begin(), group.others.end(), fileMatches);
}

} // namespace

QList<FileGroup> filteredGroups(const QList<FileGroup>& groups, const QString& searchText) {
    const QString query = text::trimmed(searchText);
    if (query.isEmpty())
        return groups;
    QList<FileGroup> kept;
    std::copy_if(groups.begin(), groups.end(), std::back_inserter(kept),
                 [&](const FileGroup& group) { return matches(group, query); });
    return kept;
}
