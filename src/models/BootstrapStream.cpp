// The bootstrap read in one pass over its text with simdjson's On-Demand API: the
// users, the conversations with their members, read marks and last messages (the
// bulk of a large reply) go straight from the text into records, without the tape
// of simdjson's DOM that the general readers walk. Each object's members are taken
// in document order; the rarer nested records (notification settings, builds, a
// message's reply, reactions and attachments) are handed to the general readers on
// their own piece of the text.
//
// Every outcome stays the general readers': anything this pass does not read the
// way they would (a missing or null required field, a value of the wrong type, a
// duplicated key, a key written with escapes, deep unknown values, any text simdjson
// refuses) makes it give up, and the general readers read the whole reply. Values
// under unknown keys are checked to the end, as the general parse checks them, so a
// reply this pass accepts is one the general readers accept with the same records.
#include "JsonPadding.h"
#include "Replies.h"

#include <QStringDecoder>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace Json {

namespace {

namespace od = simdjson::ondemand;

// Thrown for anything left to the general readers.
struct GiveUp {};

template <class T> T ok(simdjson::simdjson_result<T> &&r)
{
    T v;
    if (std::move(r).get(v) != simdjson::SUCCESS)
        throw GiveUp{};
    return v;
}

// An On-Demand parser with storage for a document that has no room after its end.
struct StreamParser {
    od::parser parser;
    detail::PaddedBytes room;

    const char *withRoom(const QByteArray &bytes) { return room.withRoom(bytes); }
};

// One parser kept between bootstraps (they come one at a time), as the general
// readers keep theirs for large documents, until releaseIdleParsers frees it.
struct KeptParser {
    std::mutex mutex;
    std::unique_ptr<StreamParser> parser;
};

KeptParser &kept()
{
    // Never destroyed: a decode on another thread may still end during exit.
    static auto *k = new KeptParser;
    return *k;
}

// Takes the kept parser (or makes one) and gives it back when done.
class ParserLease {
public:
    ParserLease()
    {
        {
            const std::lock_guard lock(kept().mutex);
            m_parser = std::move(kept().parser);
        }
        if (!m_parser)
            m_parser = std::make_unique<StreamParser>();
    }
    ~ParserLease()
    {
        std::unique_ptr<StreamParser> other;  // freed after the lock is let go
        const std::lock_guard lock(kept().mutex);
        other = std::move(kept().parser);
        kept().parser = std::move(m_parser);
    }
    ParserLease(const ParserLease &) = delete;
    ParserLease &operator=(const ParserLease &) = delete;
    StreamParser &operator*() const { return *m_parser; }

private:
    std::unique_ptr<StreamParser> m_parser;
};

// Unknown values deeper than this are left to the general readers (which limit the
// whole document's depth).
constexpr int kMaxUnknownDepth = 64;

// A member's name as written: where it starts in the text, its length and its tag
// (nameTag: the first 7 bytes and the length). A name with an escape or a control
// character is left to the general readers.
struct Name {
    const char *text = nullptr;
    size_t size = 0;
    quint64 tag = 0;
};
Name nameOf(od::field &f)
{
    const char *start = f.key().raw();
    const char *p = start;
    while (*p != '"') {
        if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20)
            throw GiveUp{};
        ++p;
    }
    const size_t size = size_t(p - start);
    // A name is followed by at least its closing quote, a colon, a value and the
    // padding the document has past its end: 8 bytes from its start can be read.
    quint64 first;
    std::memcpy(&first, start, 8);
    first &= size >= 7 ? 0x00FF'FFFF'FFFF'FFFFull : (quint64(1) << (8 * size)) - 1;
    return {start, size, nameTag(first, qsizetype(size))};
}

// Reads an unknown value to its end, so its text is checked as the general parse checks it.
void checkValue(od::value v, int depth)
{
    if (depth > kMaxUnknownDepth)
        throw GiveUp{};
    switch (ok(v.type())) {
    case od::json_type::object: {
        od::object o = ok(v.get_object());
        for (auto m : o) {
            od::field f = ok(std::move(m));
            (void)nameOf(f);
            checkValue(f.value(), depth + 1);
        }
        return;
    }
    case od::json_type::array: {
        od::array a = ok(v.get_array());
        for (auto e : a)
            checkValue(ok(std::move(e)), depth + 1);
        return;
    }
    case od::json_type::string:
        (void)ok(v.get_string());
        return;
    case od::json_type::number:
        (void)ok(v.get_number());
        return;
    case od::json_type::boolean:
        (void)ok(v.get_bool());
        return;
    case od::json_type::null:
        if (!ok(v.is_null()))
            throw GiveUp{};
        return;
    }
    throw GiveUp{};
}

// --- values ---------------------------------------------------------------------

qint64 wholeOf(double d)
{
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        throw GiveUp{};
    return static_cast<qint64>(d);
}

qint64 intOf(od::value &v)
{
    // Most are integers that fit; a value that is not one is left where it is and read again.
    int64_t i = 0;
    if (v.get_int64().get(i) == simdjson::SUCCESS)
        return i;
    od::number n = ok(v.get_number());
    switch (n.get_number_type()) {
    case od::number_type::signed_integer:
        return n.get_int64();
    case od::number_type::unsigned_integer:  // only values beyond qint64 come as unsigned
        return wholeOf(double(n.get_uint64()));
    case od::number_type::floating_point_number:
        return wholeOf(n.get_double());
    }
    throw GiveUp{};
}

double doubleOf(od::value &v)
{
    od::number n = ok(v.get_number());
    switch (n.get_number_type()) {
    case od::number_type::signed_integer:
        return double(n.get_int64());
    case od::number_type::unsigned_integer:
        return double(n.get_uint64());
    case od::number_type::floating_point_number:
        return n.get_double();
    }
    throw GiveUp{};
}

bool boolOf(od::value &v)
{
    return ok(v.get_bool());
}

QString textOf(od::value &v)
{
    const std::string_view s = ok(v.get_string());
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The texts of one record made into QStrings that share one allocation, where each
// would otherwise take one of its own: tens of thousands fewer allocations to make
// and to free for a large bootstrap. Each QString points at its text in the shared
// block (followed by a 0, as every QString's text is) and holds a reference to it;
// the block is freed with the last of them. A shared text that is changed is copied
// first, as any shared QString is; the last holder owns the whole block.
class TextPack {
public:
    // `into` is set by make(), and must stay where it is until then.
    void add(od::value &v, QString &into)
    {
        const std::string_view s = ok(v.get_string());
        if (s.empty()) {
            into = QString::fromUtf8(s.data(), 0);
            return;
        }
        if (m_count == kMax)
            throw GiveUp{};
        m_texts[m_count] = s;
        m_into[m_count] = &into;
        ++m_count;
        m_units += qsizetype(s.size()) + 1;  // never fewer UTF-8 bytes than UTF-16 units
    }
    void make()
    {
        if (m_count == 0)
            return;
        auto [block, data] = QTypedArrayData<char16_t>::allocate(m_units);
        if (!block)
            throw std::bad_alloc();
        // The first text takes the reference the block was made with.
        for (int i = 1; i < m_count; ++i)
            block->ref();
        char16_t *out = data;
        for (int i = 0; i < m_count; ++i) {
            char16_t *start = out;
            out = toUtf16(m_texts[i], out);
            const qsizetype size = out - start;
            *out++ = 0;
            *m_into[i] = QString(QString::DataPointer(block, start, size));
        }
        m_count = 0;
        m_units = 0;
    }

private:
    // Writes the UTF-8 text as UTF-16 at out; returns the end. ASCII (most texts) is
    // widened in place; any other text goes through Qt's decoder, which drops a
    // leading byte order mark as QString::fromUtf8 does.
    static char16_t *toUtf16(std::string_view text, char16_t *out)
    {
        const auto *in = reinterpret_cast<const unsigned char *>(text.data());
        const size_t size = text.size();
        size_t i = 0;
        bool ascii = true;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= size; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            if (_mm_movemask_epi8(bytes) != 0) {
                ascii = false;
                break;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
        }
#elif defined(__aarch64__) && defined(__ARM_NEON)
        for (; i + 16 <= size; i += 16) {
            const uint8x16_t bytes = vld1q_u8(in + i);
            if (vmaxvq_u8(bytes) >= 0x80) {
                ascii = false;
                break;
            }
            vst1q_u16(reinterpret_cast<uint16_t *>(out + i), vmovl_u8(vget_low_u8(bytes)));
            vst1q_u16(reinterpret_cast<uint16_t *>(out + i + 8), vmovl_high_u8(bytes));
        }
#endif
        if (ascii) {
            unsigned char seen = 0;
            for (; i < size; ++i) {
                seen |= in[i];
                out[i] = in[i];
            }
            if (seen < 0x80)
                return out + size;
        }
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        return reinterpret_cast<char16_t *>(
            utf8.appendToBuffer(reinterpret_cast<QChar *>(out), QByteArrayView(text.data(), qsizetype(size))));
    }

    static constexpr int kMax = 8;
    std::array<std::string_view, kMax> m_texts;
    std::array<QString *, kMax> m_into{};
    int m_count = 0;
    qsizetype m_units = 0;
};

// A list; a null element is left to the general readers (which report it).
template <class F> auto listOf(od::value &v, F &&element, bool reserve = false)
{
    using T = decltype(element(v));
    od::array a = ok(v.get_array());
    QList<T> out;
    if (reserve)
        out.reserve(qsizetype(ok(a.count_elements())));
    for (auto e : a) {
        od::value x = ok(std::move(e));
        if (ok(x.is_null()))
            throw GiveUp{};
        out.append(element(x));
    }
    return out;
}

QList<qint64> intsOf(od::value &v)
{
    return listOf(v, [](od::value &x) { return intOf(x); });
}

QList<QString> textsOf(od::value &v)
{
    return listOf(v, [](od::value &x) { return textOf(x); });
}

// A record the general readers read, from the object's or array's own text.
template <class T> T generalOf(od::value &v)
{
    std::string_view text;
    switch (ok(v.type())) {
    case od::json_type::object:
        text = ok(ok(v.get_object()).raw_json());
        break;
    case od::json_type::array:
        text = ok(ok(v.get_array()).raw_json());
        break;
    default:
        throw GiveUp{};
    }
    try {
        const Document doc(QByteArray(text.data(), qsizetype(text.size())));
        if (!doc.fast())
            throw GiveUp{};
        return Reader<T>::read(doc.root(), QString());
    } catch (const DecodeError &) {
        throw GiveUp{};
    }
}

// --- records --------------------------------------------------------------------

// A record's member names, each with its tag worked out when compiled.
struct Known {
    std::string_view text;
    quint64 tag;
    consteval Known(const char *name) : text(name), tag(0)
    {
        quint64 first = 0;
        for (size_t i = 0; i < text.size() && i < 7; ++i)
            first |= quint64(static_cast<unsigned char>(text[i])) << (8 * i);
        tag = nameTag(first, qsizetype(text.size()));
    }
};
template <size_t N> using Names = std::array<Known, N>;

inline bool sameName(const Name &name, const Known &known)
{
    return name.tag == known.tag
        && (name.size <= 7 || std::memcmp(name.text + 7, known.text.data() + 7, name.size - 7) == 0);
}

// The index of the name in names, or -1. Senders write a record's members in one
// order, mostly the names' own: the one after the last found is tried first.
template <size_t N> int indexOf(const Name &name, const Names<N> &names, int next)
{
    if (next < int(N) && sameName(name, names[size_t(next)]))
        return next;
    for (size_t i = 0; i < N; ++i)
        if (sameName(name, names[i]))
            return int(i);
    return -1;
}

// Calls read(i, value) for each member named names[i] whose value is not null, and
// checks the others; gives up on a duplicated name or when a name of `required`
// (bit i for names[i]) is missing or null.
template <size_t N, class F> void readObject(od::object o, const Names<N> &names, quint32 required, F &&read)
{
    static_assert(N <= 32);
    quint32 seen = 0, present = 0;
    int next = 0;
    for (auto m : o) {
        od::field f = ok(std::move(m));
        const int i = indexOf(nameOf(f), names, next);
        od::value &v = f.value();
        if (i < 0) {
            checkValue(v, 0);
            continue;
        }
        next = i + 1;
        const quint32 bit = 1u << i;
        if (seen & bit)
            throw GiveUp{};
        seen |= bit;
        if (ok(v.is_null()))
            continue;
        read(i, v);
        present |= bit;
    }
    if ((present & required) != required)
        throw GiveUp{};
}

template <size_t N, class F> void readObject(od::value &v, const Names<N> &names, quint32 required, F &&read)
{
    readObject(ok(v.get_object()), names, required, std::forward<F>(read));
}

constexpr Names<12> kUser{"id",         "username",   "avatarAt", "address", "lat",      "lon",
                          "competence", "experience", "email",    "phone",   "lastSeen", "isGuest"};

User userOf(od::value &v)
{
    User u;
    TextPack texts;
    readObject(v, kUser, 0b11, [&u, &texts](int i, od::value &x) {
        switch (i) {
        case 0: u.id = intOf(x); break;
        case 1: texts.add(x, u.username); break;
        case 2: u.avatarAt = intOf(x); break;
        case 3: texts.add(x, u.address.emplace()); break;
        case 4: u.lat = doubleOf(x); break;
        case 5: u.lon = doubleOf(x); break;
        case 6: texts.add(x, u.competence.emplace()); break;
        case 7: texts.add(x, u.experience.emplace()); break;
        case 8: texts.add(x, u.email.emplace()); break;
        case 9: texts.add(x, u.phone.emplace()); break;
        case 10: u.lastSeen = intOf(x); break;
        case 11: u.isGuest = boolOf(x); break;
        }
    });
    texts.make();
    return u;
}

constexpr Names<3> kReadMark{"userId", "lastReadId", "updatedAt"};

ReadMark readMarkOf(od::value &v)
{
    ReadMark r;
    readObject(v, kReadMark, 0b11, [&r](int i, od::value &x) {
        switch (i) {
        case 0: r.userId = intOf(x); break;
        case 1: r.lastReadId = intOf(x); break;
        case 2: r.updatedAt = intOf(x); break;
        }
    });
    return r;
}

constexpr Names<4> kTok{"ctx", "warm", "fresh", "create"};

CCMeta::Tok tokOf(od::value &v)
{
    CCMeta::Tok t;
    readObject(v, kTok, 0b1, [&t](int i, od::value &x) {
        switch (i) {
        case 0: t.ctx = intOf(x); break;
        case 1: t.warm = intOf(x); break;
        case 2: t.fresh = intOf(x); break;
        case 3: t.create = intOf(x); break;
        }
    });
    return t;
}

constexpr Names<10> kMeta{"working", "sys", "seen", "for", "start", "done", "tok", "model", "acct", "eff"};

// Fills `m` in place: its texts join the message's.
void metaOf(od::value &v, CCMeta &m, TextPack &texts)
{
    readObject(v, kMeta, 0, [&m, &texts](int i, od::value &x) {
        switch (i) {
        case 0: m.working = boolOf(x); break;
        case 1: m.sys = boolOf(x); break;
        case 2: m.seen = intOf(x); break;
        case 3: m.answers = intOf(x); break;
        case 4: m.start = intOf(x); break;
        case 5: m.done = intsOf(x); break;
        case 6: m.tok = tokOf(x); break;
        case 7: texts.add(x, m.model.emplace()); break;
        case 8: texts.add(x, m.acct.emplace()); break;
        case 9: texts.add(x, m.eff.emplace()); break;
        }
    });
}

constexpr Names<14> kMessage{"id",    "chatId",        "senderId",   "senderName", "text",      "replyTo",
                             "reactions", "media",     "album",      "forwardedFrom", "transcript", "meta",
                             "createdAt", "editedAt"};

Message messageOf(od::value &v)
{
    Message m;
    TextPack texts;
    // id, chatId, senderId, senderName, text and createdAt.
    constexpr quint32 required = 0b1'0000'0001'1111;
    readObject(v, kMessage, required, [&m, &texts](int i, od::value &x) {
        switch (i) {
        case 0: m.id = intOf(x); break;
        case 1: m.chatId = intOf(x); break;
        case 2: m.senderId = intOf(x); break;
        case 3: texts.add(x, m.senderName); break;
        case 4: texts.add(x, m.text); break;
        case 5: m.replyTo = generalOf<ReplySnippet>(x); break;
        case 6: m.reactions = generalOf<QList<Reaction>>(x); break;
        case 7: m.media = generalOf<MediaInfo>(x); break;
        case 8: m.album = generalOf<QList<MediaInfo>>(x); break;
        case 9: m.forwardedFrom = generalOf<ForwardInfo>(x); break;
        case 10: texts.add(x, m.transcript.emplace()); break;
        case 11: metaOf(x, m.meta.emplace(), texts); break;
        case 12: m.createdAt = intOf(x); break;
        case 13: m.editedAt = intOf(x); break;
        }
    });
    texts.make();
    return m;
}

constexpr Names<11> kChat{"id",        "kind",     "title", "members", "lastMessage",  "createdAt",
                          "tovakAgent", "avatarAt", "reads", "unread",  "pinnedMessage"};

ChatSummary chatOf(od::value &v)
{
    ChatSummary c;
    TextPack texts;
    // id, kind, members, createdAt and tovakAgent.
    constexpr quint32 required = 0b110'1011;
    readObject(v, kChat, required, [&c, &texts](int i, od::value &x) {
        switch (i) {
        case 0: c.id = intOf(x); break;
        case 1: texts.add(x, c.kind); break;
        case 2: texts.add(x, c.title.emplace()); break;
        case 3: c.members = listOf(x, userOf, true); break;
        case 4: c.lastMessage = messageOf(x); break;
        case 5: c.createdAt = intOf(x); break;
        case 6: c.tovakAgent = boolOf(x); break;
        case 7: c.avatarAt = intOf(x); break;
        case 8: c.reads = listOf(x, readMarkOf, true); break;
        case 9: c.unread = intOf(x); break;
        case 10: c.pinnedMessage = messageOf(x); break;
        }
    });
    texts.make();
    return c;
}

constexpr Names<11> kBootstrap{"me",         "users",       "chats",  "agentId",       "botIds",
                               "notifPrefs", "transcriptionEngines", "claudeHost", "builds",
                               "linkedServers", "discoveredServers"};

} // namespace

std::optional<BootstrapResponse> Streamed<BootstrapResponse>::read(const QByteArray &bytes)
{
    const ParserLease lease;
    StreamParser &s = *lease;
    try {
        const char *data = s.withRoom(bytes);
        od::document doc = ok(s.parser.iterate(data, size_t(bytes.size()), size_t(bytes.size()) + simdjson::SIMDJSON_PADDING));
        BootstrapResponse b;
        readObject(ok(doc.get_object()), kBootstrap, 0b111, [&b](int i, od::value &x) {
            switch (i) {
            case 0: b.me = userOf(x); break;
            case 1: b.users = listOf(x, userOf, true); break;
            case 2: b.chats = listOf(x, chatOf); break;
            case 3: b.agentId = intOf(x); break;
            case 4: b.botIds = intsOf(x); break;
            case 5: b.notifPrefs = generalOf<NotifPrefs>(x); break;
            case 6: b.transcriptionEngines = textsOf(x); break;
            case 7: b.claudeHost = generalOf<ClaudeHost>(x); break;
            case 8: b.builds = generalOf<BuildMap>(x); break;
            case 9: b.linkedServers = textsOf(x); break;
            case 10: b.discoveredServers = textsOf(x); break;
            }
        });
        // Nothing may follow the object (the location past the last token is out of bounds).
        const char *after = nullptr;
        if (doc.current_location().get(after) != simdjson::OUT_OF_BOUNDS)
            throw GiveUp{};
        return b;
    } catch (const GiveUp &) {
        return std::nullopt;
    }
}

namespace detail {

void releaseStreamParser()
{
    std::unique_ptr<StreamParser> parser;
    const std::lock_guard lock(kept().mutex);
    parser = std::move(kept().parser);
}

} // namespace detail

} // namespace Json
