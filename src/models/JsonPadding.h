#pragma once

#include <QByteArray>

#include <cstring>
#include <memory>

#include <simdjson.h>

namespace Json::detail {

// simdjson reads up to SIMDJSON_PADDING bytes past a document's end. This keeps a
// padded copy for a document that has no such room, reusing its storage, so a
// reader that is handed many documents allocates only when one outgrows it.
class PaddedBytes {
public:
    // The free bytes allocated after the end of `bytes`. (capacity() counts the
    // free space before the data too, which a removal from the front leaves.)
    static qsizetype roomAfter(const QByteArray &bytes)
    {
        // data_ptr() has no const form in Qt 6.4; it only reads here, nothing detaches.
        return const_cast<QByteArray &>(bytes).data_ptr().freeSpaceAtEnd();
    }

    // The bytes with room after their end: in place when they have it, else copied.
    const char *withRoom(const QByteArray &bytes)
    {
        if (roomAfter(bytes) >= qsizetype(simdjson::SIMDJSON_PADDING))
            return bytes.constData();
        const size_t need = size_t(bytes.size()) + simdjson::SIMDJSON_PADDING;
        if (m_capacity < need) {
            m_copy.reset(new char[need]);
            m_capacity = need;
        }
        std::memcpy(m_copy.get(), bytes.constData(), size_t(bytes.size()));
        std::memset(m_copy.get() + bytes.size(), 0, simdjson::SIMDJSON_PADDING);
        return m_copy.get();
    }
    size_t capacity() const { return m_capacity; }

private:
    std::unique_ptr<char[]> m_copy;
    size_t m_capacity = 0;
};

} // namespace Json::detail
