/*
 * Decodes one file entry, where the modification time alone may be missing, and hashes it.
 */
#include "client/RemoteFile.h"

#include "client/JsonObjectReader.h"
#include "client/OptionalHash.h"

#include <QHashFunctions>

RemoteFile RemoteFile::fromJson(const JsonObjectReader& json) {
    return {
        .name = json.requiredText(u"name"),
        .kind = json.requiredText(u"kind"),
        .sizeBytes = json.requiredInt64(u"sizeBytes"),
        .lastModifiedMs = json.optionalInt64(u"lastModifiedMs"),
    };
}

// Covers the same fields as equality, so a file whose size changes is a different key although its
// id stays.
size_t qHash(const RemoteFile& file, size_t seed) noexcept {
    return qHashMulti(seed, file.name, file.kind, file.sizeBytes,
                      hashableOptional(file.lastModifiedMs));
}
