// Hashing of records: combines the hashes of all fields, optional ones and
// lists included (Qt 6.4 has no qHash for std::optional).
#pragma once

#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace Hashing {

template <class T> size_t one(const T &v, size_t seed);
template <class T> size_t one(const std::optional<T> &v, size_t seed);
template <class T> size_t one(const QList<T> &list, size_t seed);

template <class T> size_t one(const T &v, size_t seed)
{
    return qHash(v, seed);
}

template <class T> size_t one(const std::optional<T> &v, size_t seed)
{
    // An absent value hashes differently from any present one, so an empty
    // list and a missing list do not collide as a rule.
    return v ? one(*v, seed) ^ size_t(0x5bd1e995) : seed ^ size_t(0x27d4eb2d);
}

template <class T> size_t one(const QList<T> &list, size_t seed)
{
    size_t h = seed ^ size_t(list.size());
    for (const auto &e : list)
        h = h * 31 + one(e, seed);
    return h;
}

// Hash of all given values, in order.
template <class... Ts> size_t all(size_t seed, const Ts &...vs)
{
    size_t h = seed;
    ((h ^= one(vs, 0) + size_t(0x9e3779b97f4a7c15ULL) + (h << 6) + (h >> 2)), ...);
    return h;
}

} // namespace Hashing
