/*
 * Finds the groups a search keeps and returns their places in the given list, in the order of the
 * candidates. A match in the title or in one file name keeps the whole group. One overload starts
 * from the full list, the other from places an earlier search kept.
 */
#include "views/LibrarySearch.h"

#include "model/Text.h"

#include <algorithm>
#include <numeric>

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

std::vector<qsizetype> everyPlace(const QList<FileGroup>& groups) {
    std::vector<qsizetype> places(size_t(groups.size()));
    std::iota(places.begin(), places.end(), 0);
    return places;
}

} // namespace

std::vector<qsizetype> filteredGroups(const QList<FileGroup>& groups, const QString& searchText) {
    return filteredGroups(groups, everyPlace(groups), searchText);
}

// The candidates must be places in this same list, as they index it without a check.
std::vector<qsizetype> filteredGroups(const QList<FileGroup>& groups,
                                      const std::vector<qsizetype>& candidates,
                                      const QString& searchText) {
    const QString query = text::trimmed(searchText);
    // A blank search filters nothing and returns the candidates as they came.
    if (query.isEmpty())
        return candidates;
    std::vector<qsizetype> kept;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(kept),
                 [&](qsizetype place) { return matches(groups[place], query); });
    return kept;
}
