#include "Json.h"
#include "JsonPadding.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include <simdjson.h>

namespace Json {

namespace dom = simdjson::dom;

// --- simdjson values behind small handles ----------------------------------------

namespace {

static_assert(sizeof(dom::element) == 16 && std::is_trivially_copyable_v<dom::element>);
static_assert(sizeof(dom::array::iterator) == 16 && std::is_trivially_copyable_v<dom::array::iterator>);
static_assert(sizeof(dom::object::iterator) == 16 && std::is_trivially_copyable_v<dom::object::iterator>);

template <class T> T load(const unsigned char *raw)
{
    T v;
    std::memcpy(static_cast<void *>(&v), raw, sizeof(T));
    return v;
}
template <class T> void store(unsigned char *raw, const T &v)
{
    std::memcpy(raw, static_cast<const void *>(&v), sizeof(T));
}

QString fromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QJsonValue toQJson(dom::element e)
{
    switch (e.type()) {
    case dom::element_type::NULL_VALUE:
        return QJsonValue(QJsonValue::Null);
    case dom::element_type::BOOL:
        return QJsonValue(e.get_bool().value_unsafe());
    case dom::element_type::INT64:
        return QJsonValue(qint64(e.get_int64().value_unsafe()));
    case dom::element_type::UINT64:
        return QJsonValue(double(e.get_uint64().value_unsafe()));
    case dom::element_type::DOUBLE:
        return QJsonValue(e.get_double().value_unsafe());
    case dom::element_type::STRING:
        return QJsonValue(fromUtf8(e.get_string().value_unsafe()));
    case dom::element_type::ARRAY: {
        QJsonArray a;
        const dom::array items = e.get_array().value_unsafe();
        for (dom::element x : items)
            a.append(toQJson(x));
        return a;
    }
    case dom::element_type::OBJECT: {
        QJsonObject o;
        const dom::object members = e.get_object().value_unsafe();
        for (dom::key_value_pair kv : members)
            o.insert(fromUtf8(kv.key), toQJson(kv.value));
        return o;
    }
    }
    return QJsonValue(QJsonValue::Null);
}

int depthOf(const QJsonValue &v)
{
    int deepest = 0;
    if (v.isArray()) {
        for (const QJsonValue &e : v.toArray())
            deepest = std::max(deepest, depthOf(e));
        return deepest + 1;
    }
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            deepest = std::max(deepest, depthOf(it.value()));
        return deepest + 1;
    }
    return 0;
}

// A simdjson parser with the padded copy of the last document it read that had no
// room after its end.
struct ParserSlot {
    dom::parser parser;
    detail::PaddedBytes room;

    const char *withRoom(const QByteArray &bytes) { return room.withRoom(bytes); }
    size_t footprint() const { return parser.capacity() + room.capacity(); }
};

// Parsers not in use, shared by every thread: a document takes one (or makes
// one) and gives it back when it ends. Reusing one saves allocating its buffers
// anew, and on the machines we run on first-touching fresh memory costs more than
// reading the document (a new parser for an 8 MB bootstrap: about 3 ms of page
// faults against 5 ms for simdjson's whole parse). At most kKeepIdle parsers sized
// for documents of at most 64 KB wait for the frequent small replies (events,
// history pages), so the memory kept between them is bounded by that and not by
// how many threads have ever decoded (the pool's come and go, and a parser kept
// per thread would stay with each of them). A parser holds about 14 bytes per
// byte of the largest document it has read (over 100 MB for a bootstrap of 2,000
// conversations): the one larger parser kept waits for the next large document
// only until releaseIdleParsers(), which the client's release of memory after
// bulk work (a resynchronisation, a run of history pages) calls.
constexpr size_t kKeepCapacity = size_t(64) << 10;
constexpr size_t kKeepIdle = 2;

struct IdleParsers {
    std::mutex mutex;
    std::vector<std::unique_ptr<ParserSlot>> parsers;
    std::unique_ptr<ParserSlot> large;
};

IdleParsers &idleParsers()
{
    // Never destroyed: a document on another thread may still end during exit.
    static auto *idle = new IdleParsers;
    return *idle;
}

std::unique_ptr<ParserSlot> newParser()
{
    auto p = std::make_unique<ParserSlot>();
    // Capacity grows with the first document; the depth limit is fixed here.
    if (p->parser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, kMaxDepth) != simdjson::SUCCESS)
        throw std::bad_alloc();
    return p;
}

std::unique_ptr<ParserSlot> takeParser(size_t documentSize)
{
    IdleParsers &idle = idleParsers();
    {
        const std::lock_guard lock(idle.mutex);
        if (documentSize > kKeepCapacity && idle.large)
            return std::move(idle.large);
        if (!idle.parsers.empty()) {
            auto p = std::move(idle.parsers.back());
            idle.parsers.pop_back();
            return p;
        }
    }
    return newParser();
}

void giveBack(std::unique_ptr<ParserSlot> p)
{
    IdleParsers &idle = idleParsers();
    std::unique_ptr<ParserSlot> freed;  // freed after the lock is let go
    const std::lock_guard lock(idle.mutex);
    if (p->footprint() > kKeepCapacity + simdjson::SIMDJSON_PADDING) {
        // The larger of two large parsers stays: it fits both documents.
        if (!idle.large || idle.large->footprint() < p->footprint())
            std::swap(idle.large, p);
        freed = std::move(p);
        return;
    }
    if (idle.parsers.size() < kKeepIdle) {
        idle.parsers.push_back(std::move(p));
        return;
    }
    // Full: keep the larger, which fits the larger documents without growing.
    auto smallest = std::min_element(idle.parsers.begin(), idle.parsers.end(),
                                     [](const auto &a, const auto &b) { return a->footprint() < b->footprint(); });
    if ((*smallest)->footprint() < p->footprint())
        std::swap(*smallest, p);
    freed = std::move(p);
}

} // namespace

namespace {

[[gnu::always_inline]] inline Value::Kind kindOf(dom::element e)
{
    switch (e.type()) {
    case dom::element_type::NULL_VALUE:
        return Value::Kind::Null;
    case dom::element_type::BOOL:
        return Value::Kind::Bool;
    case dom::element_type::INT64:
        return Value::Kind::Int;
    case dom::element_type::UINT64:
        return Value::Kind::UInt;
    case dom::element_type::DOUBLE:
        return Value::Kind::Double;
    case dom::element_type::STRING:
        return Value::Kind::String;
    case dom::element_type::ARRAY:
        return Value::Kind::Array;
    case dom::element_type::OBJECT:
        return Value::Kind::Object;
    }
    return Value::Kind::Null;
}

} // namespace


bool Value::toBool() const
{
    return load<dom::element>(m_raw).get_bool().value_unsafe();
}

qint64 Value::toInt() const
{
    return load<dom::element>(m_raw).get_int64().value_unsafe();
}

double Value::toDouble() const
{
    const auto e = load<dom::element>(m_raw);
    switch (e.type()) {
    case dom::element_type::INT64:
        return double(e.get_int64().value_unsafe());
    case dom::element_type::UINT64:
        return double(e.get_uint64().value_unsafe());
    default:
        return e.get_double().value_unsafe();
    }
}

QString Value::toString() const
{
    return fromUtf8(load<dom::element>(m_raw).get_string().value_unsafe());
}

qsizetype Value::arraySizeHint() const
{
    return qsizetype(load<dom::element>(m_raw).get_array().value_unsafe().size());
}

QJsonValue Value::toQJson() const
{
    return Json::toQJson(load<dom::element>(m_raw));
}

namespace {

quint32 load32(const char *p)
{
    quint32 w;
    std::memcpy(&w, p, 4);
    return w;
}

// The first 7 bytes of a name (fewer, zero-filled, for a shorter one) without a loop
// over them: a name's bytes are read in at most two overlapping loads, all inside it.
quint64 firstBytes(const char *name, qsizetype size)
{
    if (size >= 8) {
        quint64 w;
        std::memcpy(&w, name, 8);
        return w & 0x00FF'FFFF'FFFF'FFFFull;
    }
    if (size >= 4) {
        return load32(name) | (quint64(load32(name + size - 4)) << (8 * (size - 4)));
    }
    if (size == 0)
        return 0;
    const auto byte = [name](qsizetype i) { return quint64(static_cast<unsigned char>(name[i])) << (8 * i); };
    return byte(0) | byte(size >> 1) | byte(size - 1);
}

} // namespace

void MemberList::collect(const Value &object)
{
    const dom::object members = load<dom::element>(object.m_raw).get_object().value_unsafe();
    for (dom::key_value_pair kv : members) {
        Member &m = list.emplace_back();
        m.name = kv.key.data();
        m.size = qsizetype(kv.key.size());
        m.tag = nameTag(firstBytes(m.name, m.size), m.size);
        store(m.value.m_raw, kv.value);
        m.value.m_kind = kindOf(kv.value);
        quint8 &slot = bySlot[tagSlot(m.tag)];
        slot = slot == kNone && list.size() < kMany ? quint8(list.size()) : kMany;
    }
}

Elements::Elements(const Value &array)
{
    const dom::array a = load<dom::element>(array.m_raw).get_array().value_unsafe();
    store(m_it, a.begin());
    store(m_end, a.end());
}

bool Elements::next(Value &out)
{
    auto it = load<dom::array::iterator>(m_it);
    if (it == load<dom::array::iterator>(m_end))
        return false;
    const dom::element e = *it;
    store(out.m_raw, e);
    out.m_kind = kindOf(e);
    ++it;
    store(m_it, it);
    return true;
}

Members::Members(const Value &object)
{
    const dom::object o = load<dom::element>(object.m_raw).get_object().value_unsafe();
    store(m_it, o.begin());
    store(m_end, o.end());
}

bool Members::next(QString &key, Value &out)
{
    auto it = load<dom::object::iterator>(m_it);
    if (it == load<dom::object::iterator>(m_end))
        return false;
    key = fromUtf8(it.key());
    store(out.m_raw, it.value());
    out.m_kind = kindOf(it.value());
    ++it;
    store(m_it, it);
    return true;
}

Document::Document(const QByteArray &bytes)
{
    auto parser = takeParser(size_t(bytes.size()));
    try {
        read(parser.get(), bytes);
    } catch (...) {
        giveBack(std::move(parser));
        throw;
    }
    m_parser = parser.release();
}

void Document::read(void *slot, const QByteArray &bytes)
{
    ParserSlot &s = *static_cast<ParserSlot *>(slot);
    // simdjson reads up to SIMDJSON_PADDING bytes past the end (their values do not
    // matter). Bytes held with that much room (a large reply joined from its parts)
    // are read in place; any others are copied into the slot's padded storage first.
    static_assert(simdjson::SIMDJSON_PADDING <= 64, "joinedParts leaves 64 bytes after a reply");
    const char *data = s.withRoom(bytes);
    dom::element root;
    const auto error = s.parser.parse(data, size_t(bytes.size()), false).get(root);
    if (!error) {
        // Qt's parser takes only an object or an array at the top.
        if (root.type() != dom::element_type::ARRAY && root.type() != dom::element_type::OBJECT)
            throw DecodeError(QString(), QStringLiteral("valid JSON"));
        store(m_root.m_raw, root);
        m_root.m_kind = kindOf(root);
        m_fast = true;
        return;
    }
    // The same checks in the same order as Qt's reading: UTF-8 first.
    if (error == simdjson::UTF8_ERROR || !simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
        throw DecodeError(QString(), QStringLiteral("valid UTF-8"));
    if (error == simdjson::DEPTH_ERROR)
        throw DecodeError(QString(), QStringLiteral("valid JSON"));
    QJsonParseError qtError{};
    m_qt = QJsonDocument::fromJson(bytes, &qtError);
    if (qtError.error != QJsonParseError::NoError || m_qt.isNull() || depthOf(qtRoot()) > kMaxDepth)
        throw DecodeError(QString(), QStringLiteral("valid JSON"));
}

Document::~Document()
{
    giveBack(std::unique_ptr<ParserSlot>(static_cast<ParserSlot *>(m_parser)));
}

void releaseIdleParsers()
{
    std::unique_ptr<ParserSlot> large;
    IdleParsers &idle = idleParsers();
    {
        const std::lock_guard lock(idle.mutex);
        large = std::move(idle.large);
    }
    detail::releaseStreamParser();
}

QJsonValue Document::qtRoot() const
{
    return m_qt.isArray() ? QJsonValue(m_qt.array()) : QJsonValue(m_qt.object());
}

DecodeError::DecodeError(QString path, QString expected)
    : m_path(std::move(path)), m_expected(std::move(expected))
{
    m_what = message().toUtf8();
}

void DecodeError::prependPath(const QString &prefix)
{
    if (prefix.isEmpty())
        return;
    if (m_path.isEmpty())
        m_path = prefix;
    else if (m_path.startsWith(QLatin1Char('[')))
        m_path = prefix + m_path;
    else
        m_path = prefix + QLatin1Char('.') + m_path;
    m_what = message().toUtf8();
}

QString DecodeError::message() const
{
    if (m_path.isEmpty())
        return m_expected;
    return m_path + QStringLiteral(": ") + m_expected;
}

QString joinPath(const QString &path, QStringView key)
{
    if (path.isEmpty())
        return key.toString();
    return path + QLatin1Char('.') + key.toString();
}

QString indexPath(const QString &path, qsizetype index)
{
    return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

QJsonDocument parse(const QByteArray &bytes)
{
    // Qt's parser is lenient about some malformed UTF-8: check it first, with
    // simdjson's validator (SIMD, no copy of the text).
    const bool valid = simdjson::validate_utf8(bytes.constData(), size_t(bytes.size()));
    if (!valid)
        throw DecodeError(QString(), QStringLiteral("valid UTF-8"));
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || doc.isNull())
        throw DecodeError(QString(), QStringLiteral("valid JSON"));
    return doc;
}

namespace {

qint64 wholeNumber(double d, const QString &path)
{
    // qint64 covers [-2^63, 2^63).
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        throw DecodeError(path, QStringLiteral("integer"));
    return static_cast<qint64>(d);
}

QUuid uuidFrom(const QString &s, const QString &path)
{
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(s).hasMatch())
        throw DecodeError(path, QStringLiteral("UUID"));
    return QUuid::fromString(s);
}

} // namespace

qint64 readInt(const QJsonValue &v, const QString &path)
{
    if (!v.isDouble())
        throw DecodeError(path, QStringLiteral("integer"));
    // Integer literals are kept exact by Qt; everything else arrives as a double.
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong)
        return var.toLongLong();
    return wholeNumber(v.toDouble(), path);
}

double readDouble(const QJsonValue &v, const QString &path)
{
    if (!v.isDouble())
        throw DecodeError(path, QStringLiteral("number"));
    return v.toDouble();
}

bool readBool(const QJsonValue &v, const QString &path)
{
    if (!v.isBool())
        throw DecodeError(path, QStringLiteral("true or false"));
    return v.toBool();
}

QString readString(const QJsonValue &v, const QString &path)
{
    if (!v.isString())
        throw DecodeError(path, QStringLiteral("text"));
    return v.toString();
}


QUuid readUuid(const QJsonValue &v, const QString &path)
{
    return uuidFrom(readString(v, path), path);
}

qint64 readInt(const Value &v, const QString &path)
{
    switch (v.kind()) {
    case Value::Kind::Int:
        return v.toInt();
    case Value::Kind::UInt:  // only values beyond qint64 come as unsigned
    case Value::Kind::Double:
        return wholeNumber(v.toDouble(), path);
    default:
        throw DecodeError(path, QStringLiteral("integer"));
    }
}

double readDouble(const Value &v, const QString &path)
{
    const auto k = v.kind();
    if (k != Value::Kind::Int && k != Value::Kind::UInt && k != Value::Kind::Double)
        throw DecodeError(path, QStringLiteral("number"));
    return v.toDouble();
}

bool readBool(const Value &v, const QString &path)
{
    if (v.kind() != Value::Kind::Bool)
        throw DecodeError(path, QStringLiteral("true or false"));
    return v.toBool();
}

QString readString(const Value &v, const QString &path)
{
    if (v.kind() != Value::Kind::String)
        throw DecodeError(path, QStringLiteral("text"));
    return v.toString();
}

QUuid readUuid(const Value &v, const QString &path)
{
    return uuidFrom(readString(v, path), path);
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QDateTime> parseRfc3339(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        "\\A([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]{1,9}))?(Z|([+-])([0-9]{2}):([0-9]{2}))\\z"),
        QRegularExpression::NoPatternOption);
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto num = [&](int i) { return m.captured(i).toInt(); };
    const QDate date(num(1), num(2), num(3));
    if (!date.isValid())
        return std::nullopt;
    int ms = 0;
    if (m.hasCaptured(7)) {
        QString frac = m.captured(7).left(3);
        while (frac.size() < 3)
            frac += QLatin1Char('0');
        ms = frac.toInt();
    }
    const QTime time(num(4), num(5), num(6), ms);
    if (!time.isValid())
        return std::nullopt;
    int offset = 0;
    if (m.captured(8) != QLatin1String("Z")) {
        const int hh = num(10), mm = num(11);
        if (hh > 23 || mm > 59)
            return std::nullopt;
        offset = (hh * 3600 + mm * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    QDateTime dt(date, time, Qt::OffsetFromUTC, offset);
    if (!dt.isValid())
        return std::nullopt;
    return dt.toUTC();
}

Obj::Obj(const QJsonValue &v, QString path) : m_path(std::move(path))
{
    if (!v.isObject())
        throw DecodeError(m_path, QStringLiteral("object"));
    m_obj = v.toObject();
}

Obj::Obj(const Value &v, QString path) : m_fast(true), m_value(v), m_path(std::move(path))
{
    if (v.kind() != Value::Kind::Object)
        throw DecodeError(m_path, QStringLiteral("object"));
    m_members.collect(v);
}

QJsonObject Obj::raw() const
{
    return m_fast ? m_value.toQJson().toObject() : m_obj;
}

const Member *Obj::find(const Key &key) const
{
    // Names are UTF-8 as the document holds them. An ASCII key matches a name of
    // its length byte for byte; a key with other characters is encoded first.
    if (!key.ascii)
        return findEncoded(key.name);
    const auto &list = m_members.list;
    const quint8 slot = m_members.bySlot[key.slot];
    if (slot == MemberList::kNone)
        return nullptr;
    if (slot != MemberList::kMany) {
        // The only member whose name has the key's slot: the key's, or none is.
        const Member &m = list[slot - 1];
        return sameAsciiName(m, key) ? &m : nullptr;
    }
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (sameAsciiName(list[i], key))
            return &list[i];
    return nullptr;
}

bool Obj::has(const Key &key) const
{
    if (m_fast) {
        const Member *m = find(key);
        return m && !m->value.isNull();
    }
    const QJsonValue v = m_obj.value(key.name);
    return !(v.isUndefined() || v.isNull());
}

} // namespace Json
