// The one ordering of names the app uses where it lists people: both texts in
// Unicode normalisation form C, then compared by Unicode scalar value,
// case-sensitive (so "Zoe" sorts before "adam" and a decomposed "É" equals the
// precomposed one). Sorts with it are stable.
#pragma once

#include <QList>
#include <QString>

#include <algorithm>

namespace CodePointOrder {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int compare(const QString &a, const QString &b);
inline bool less(const QString &a, const QString &b) { return compare(a, b) < 0; }

// Stable sort of `list` by the name `key(element)` gives.
template <class T, class Key> void sortBy(QList<T> &list, Key key)
{
    std::stable_sort(list.begin(), list.end(), [&](const T &x, const T &y) { return less(key(x), key(y)); });
}

} // namespace CodePointOrder
