#pragma once

#include <optional>
#include <utility>

// Qt has no qHash for std::optional; a pair of presence and value hashes the same
// way equality compares, so an absent value differs from a present default one.
template <class T> std::pair<bool, T> hashableOptional(const std::optional<T>& value) {
    return {value.has_value(), value.value_or(T{})};
}
