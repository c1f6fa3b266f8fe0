// Moving one entry of a long list to another place. QList::move rotates the range
// between by swapping, three moves of a whole record per entry; for a type that may
// move with memcpy (declared Q_RELOCATABLE_TYPE) one memmove does the same.
#pragma once

#include <QList>

#include <cstring>

// Puts the entry at `from` at `to`, the entries between shifting by one (as QList::move).
template <class T> void moveEntry(QList<T> &list, qsizetype from, qsizetype to)
{
    if (from == to)
        return;
    if constexpr (QTypeInfo<T>::isRelocatable) {
        T *b = list.data();  // detaches
        alignas(T) unsigned char held[sizeof(T)];
        std::memcpy(held, static_cast<const void *>(b + from), sizeof(T));
        if (from < to)
            std::memmove(static_cast<void *>(b + from), static_cast<const void *>(b + from + 1),
                         size_t(to - from) * sizeof(T));
        else
            std::memmove(static_cast<void *>(b + to + 1), static_cast<const void *>(b + to),
                         size_t(from - to) * sizeof(T));
        std::memcpy(static_cast<void *>(b + to), held, sizeof(T));
    } else {
        list.move(from, to);
    }
}
