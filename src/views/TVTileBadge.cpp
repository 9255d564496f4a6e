#include "views/TVTileBadge.h"

#include <QHash>

size_t qHash(const TVTileBadge& badge, size_t seed) noexcept {
    // Equal colours have equal 64-bit RGBA values.
    return qHashMulti(seed, badge.text, quint64(badge.foreground.rgba64()),
                      quint64(badge.background.rgba64()));
}
