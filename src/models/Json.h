// Strict JSON reading and writing shared by every wire record.
//
// Records read themselves from a `Json::Obj` (a JSON object plus the key path
// that led to it) and write themselves into a `Json::Out`. Documents are parsed
// by simdjson and records read straight from its values (`Json::Value`); a
// `QJsonValue` can be read through the same readers. Reading is strict:
// a missing or null required field, a value of the wrong type, or a text that
// names no enumeration case throws `Json::DecodeError`, which names the key path
// and what was expected, never the value (values can be tokens).
#pragma once

#include <cstring>

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QVarLengthArray>

#include <concepts>
#include <exception>
#include <optional>
#include <type_traits>

namespace Json {

class DecodeError : public std::exception {
public:
    DecodeError(QString path, QString expected);
    const QString &path() const { return m_path; }
    const QString &expected() const { return m_expected; }
    // "chats[3].tovakAgent: missing"
    QString message() const;
    const char *what() const noexcept override { return m_what.constData(); }
    // Puts the path of the enclosing value in front. Readers report paths
    // relative to the value they read and the enclosing reader adds its part
    // only when something failed, so a successful read builds no paths.
    void prependPath(const QString &prefix);

private:
    QString m_path;
    QString m_expected;
    QByteArray m_what;
};

// Joins a key path: ("chats[3]", "title") -> "chats[3].title"; ("", "x") -> "x".
QString joinPath(const QString &path, QStringView key);
QString indexPath(const QString &path, qsizetype index);

// Parses bytes as JSON (object or array at the top). Not JSON or invalid UTF-8: DecodeError.
QJsonDocument parse(const QByteArray &bytes);

// Arrays and objects nest at most this deep in a decoded document.
inline constexpr int kMaxDepth = 512;

// A value inside a parsed `Document`, valid while that document lives. A small
// handle (simdjson's element), copied by value; simdjson stays out of this header.
class Value {
public:
    enum class Kind : quint8 { Null, Bool, Int, UInt, Double, String, Array, Object };
    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool toBool() const;
    qint64 toInt() const;
    double toDouble() const;  // any number
    QString toString() const;
    // How many elements an array holds (a hint for reserving: saturates at 2^24 - 1).
    qsizetype arraySizeHint() const;
    // The same value as Qt's JSON tree (objects keep the last of duplicated keys).
    QJsonValue toQJson() const;

private:
    friend class Document;
    friend class Elements;
    friend class Members;
    friend struct MemberList;
    alignas(8) unsigned char m_raw[16]{};
    Kind m_kind = Kind::Null;  // read from the element when the handle is made
};

// The elements of an array value, in order.
class Elements {
public:
    explicit Elements(const Value &array);
    bool next(Value &out);

private:
    alignas(8) unsigned char m_it[16]{};
    alignas(8) unsigned char m_end[16]{};
};

// The members of an object value, in document order (duplicates included).
class Members {
public:
    explicit Members(const Value &object);
    bool next(QString &key, Value &out);

private:
    alignas(8) unsigned char m_it[16]{};
    alignas(8) unsigned char m_end[16]{};
};

// One parsed document. simdjson reads it with a parser taken from a few kept
// for reuse by every thread, and given back when the document ends (the one
// kept for large documents until releaseIdleParsers). Text
// simdjson refuses but Qt's parser has always taken (lone surrogate escapes, raw
// control characters, numbers beyond 64 bits, a byte order mark, "1.") is read
// through Qt as before, so every outcome stays.
// Invalid UTF-8 or nesting deeper than kMaxDepth: DecodeError.
class Document {
public:
    explicit Document(const QByteArray &bytes);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // True: read root(); false: read qtRoot().
    bool fast() const { return m_fast; }
    const Value &root() const { return m_root; }
    QJsonValue qtRoot() const;

private:
    void read(void *slot, const QByteArray &bytes);

    void *m_parser = nullptr;  // the simdjson parser (and its padded copy) this document holds
    bool m_fast = false;
    Value m_root;
    QJsonDocument m_qt;
};

// Frees the parser kept for the next document over 64 KB (about 14 bytes per byte of
// the largest one read since the last call); safe on any thread.
void releaseIdleParsers();

// --- scalar readers -----------------------------------------------------------
// Each takes a value that is neither missing nor null.
qint64 readInt(const QJsonValue &v, const QString &path);
double readDouble(const QJsonValue &v, const QString &path);
bool readBool(const QJsonValue &v, const QString &path);
QString readString(const QJsonValue &v, const QString &path);
// Canonical 8-4-4-4-12 hex form only, either case.
QUuid readUuid(const QJsonValue &v, const QString &path);
qint64 readInt(const Value &v, const QString &path);
double readDouble(const Value &v, const QString &path);
bool readBool(const Value &v, const QString &path);
QString readString(const Value &v, const QString &path);
QUuid readUuid(const Value &v, const QString &path);
// Strict RFC 3339: YYYY-MM-DDThh:mm:ss(.f{1,9})?(Z|±hh:mm); fractions kept to the ms.
std::optional<QDateTime> parseRfc3339(const QString &text);
// Canonical upper-case UUID text.
QString uuidText(const QUuid &id);

class Obj;

template <class T>
concept Record = requires(const Obj &o, const T &t) {
    { T::fromJson(o) } -> std::same_as<T>;
    { t.toJson() } -> std::same_as<QJsonObject>;
};

template <class T>
concept RawEnum = requires(const QString &s, const T &t) {
    { T::fromRawValue(s) } -> std::same_as<std::optional<T>>;
    { t.rawValue() } -> std::convertible_to<QString>;
};

// A catalog whose construction from a raw text never fails (unknown texts give
// its fallback case); its JSON form is the raw value as one string.
template <class T>
concept TolerantEnum = requires(const QString &s, const T &t) {
    { T::fromRawValue(s) } -> std::same_as<T>;
    { t.rawValue() } -> std::convertible_to<QString>;
};

template <class T> struct Reader;

template <> struct Reader<qint64> {
    static qint64 read(const QJsonValue &v, const QString &p) { return readInt(v, p); }
    static qint64 read(const Value &v, const QString &p) { return readInt(v, p); }
};
template <> struct Reader<double> {
    static double read(const QJsonValue &v, const QString &p) { return readDouble(v, p); }
    static double read(const Value &v, const QString &p) { return readDouble(v, p); }
};
template <> struct Reader<bool> {
    static bool read(const QJsonValue &v, const QString &p) { return readBool(v, p); }
    static bool read(const Value &v, const QString &p) { return readBool(v, p); }
};
template <> struct Reader<QString> {
    static QString read(const QJsonValue &v, const QString &p) { return readString(v, p); }
    static QString read(const Value &v, const QString &p) { return readString(v, p); }
};
template <> struct Reader<QUuid> {
    static QUuid read(const QJsonValue &v, const QString &p) { return readUuid(v, p); }
    static QUuid read(const Value &v, const QString &p) { return readUuid(v, p); }
};
template <> struct Reader<QJsonValue> {
    static QJsonValue read(const QJsonValue &v, const QString &) { return v; }
    static QJsonValue read(const Value &v, const QString &) { return v.toQJson(); }
};
template <class T>
    requires RawEnum<T>
struct Reader<T> {
    static T read(const QJsonValue &v, const QString &p)
    {
        const auto text = readString(v, p);
        if (auto e = T::fromRawValue(text))
            return *e;
        throw DecodeError(p, QStringLiteral("known value"));
    }
    static T read(const Value &v, const QString &p)
    {
        const auto text = readString(v, p);
        if (auto e = T::fromRawValue(text))
            return *e;
        throw DecodeError(p, QStringLiteral("known value"));
    }
};
template <class T>
    requires TolerantEnum<T>
struct Reader<T> {
    static T read(const QJsonValue &v, const QString &p) { return T::fromRawValue(readString(v, p)); }
    static T read(const Value &v, const QString &p) { return T::fromRawValue(readString(v, p)); }
};
// Reads a record through `Obj`, which is defined further down. The readers call it from
// inside the class: clang does not match out-of-line members of a constrained partial
// specialisation with their declarations.
template <class T, class V> T readRecord(const V &v, const QString &p);
template <class T>
    requires Record<T>
struct Reader<T> {
    static T read(const QJsonValue &v, const QString &p) { return readRecord<T>(v, p); }
    static T read(const Value &v, const QString &p) { return readRecord<T>(v, p); }
};
template <class T> struct Reader<QList<T>> {
    static QList<T> read(const QJsonValue &v, const QString &p)
    {
        if (!v.isArray())
            throw DecodeError(p, QStringLiteral("array"));
        const QJsonArray a = v.toArray();
        QList<T> out;
        out.reserve(a.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QJsonValue e = a.at(i);
            if (e.isNull() || e.isUndefined())
                throw DecodeError(indexPath(p, i), QStringLiteral("missing"));
            try {
                out.append(Reader<T>::read(e, QString()));
            } catch (DecodeError &err) {
                err.prependPath(indexPath(p, i));
                throw;
            }
        }
        return out;
    }
    static QList<T> read(const Value &v, const QString &p)
    {
        if (v.kind() != Value::Kind::Array)
            throw DecodeError(p, QStringLiteral("array"));
        QList<T> out;
        out.reserve(v.arraySizeHint());
        Elements elements(v);
        Value e;
        for (qsizetype i = 0; elements.next(e); ++i) {
            if (e.isNull())
                throw DecodeError(indexPath(p, i), QStringLiteral("missing"));
            try {
                out.append(Reader<T>::read(e, QString()));
            } catch (DecodeError &err) {
                err.prependPath(indexPath(p, i));
                throw;
            }
        }
        return out;
    }
};
template <class T> struct Reader<QMap<QString, T>> {
    static QMap<QString, T> read(const QJsonValue &v, const QString &p)
    {
        if (!v.isObject())
            throw DecodeError(p, QStringLiteral("object"));
        const QJsonObject o = v.toObject();
        QMap<QString, T> out;
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QJsonValue e = it.value();
            if (e.isNull())
                throw DecodeError(joinPath(p, it.key()), QStringLiteral("missing"));
            try {
                out.insert(it.key(), Reader<T>::read(e, QString()));
            } catch (DecodeError &err) {
                err.prependPath(joinPath(p, it.key()));
                throw;
            }
        }
        return out;
    }
    static QMap<QString, T> read(const Value &v, const QString &p)
    {
        if (v.kind() != Value::Kind::Object)
            throw DecodeError(p, QStringLiteral("object"));
        // Read in the order Qt's object gives (keys sorted, the last duplicate
        // kept), so the first failure reported is the same.
        QMap<QString, Value> members;
        Members it(v);
        QString key;
        Value e;
        while (it.next(key, e))
            members.insert(key, e);
        QMap<QString, T> out;
        for (auto m = members.cbegin(); m != members.cend(); ++m) {
            if (m.value().isNull())
                throw DecodeError(joinPath(p, m.key()), QStringLiteral("missing"));
            try {
                out.insert(m.key(), Reader<T>::read(m.value(), QString()));
            } catch (DecodeError &err) {
                err.prependPath(joinPath(p, m.key()));
                throw;
            }
        }
        return out;
    }
};

// A member name's first 7 bytes (the low ones) and its length (the top byte, at most
// 255): equal for equal names, so a lookup compares one number per member and the
// rest of a name only when it is longer than 7 bytes.
constexpr quint64 nameTag(quint64 firstBytes, qsizetype size)
{
    return firstBytes | (quint64(size < 255 ? size : 255) << 56);
}
// One of 64 slots picked by a tag: an object notes which member's name has each
// slot, so a lookup goes straight to the one member that can match.
constexpr int tagSlot(quint64 tag)
{
    return int((tag * 0x9E3779B97F4A7C15ull) >> 58);
}

// A key being looked up: its text, and for an ASCII key the tag its UTF-8 name has.
struct Key {
    QStringView name;
    quint64 tag = 0;
    int slot = 0;       // tagSlot(tag)
    bool ascii = true;  // no character at or above 0x80
};
constexpr Key keyOf(const char16_t *k, qsizetype size)
{
    Key out{QStringView(k, size)};
    quint64 first = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (k[i] >= 0x80)
            out.ascii = false;
        else if (i < 7)
            first |= quint64(k[i]) << (8 * i);
    }
    out.tag = nameTag(first, size);
    out.slot = tagSlot(out.tag);
    return out;
}

// One member of a parsed object: its name (UTF-8, in the document), the name's tag and the value.
struct Member {
    const char *name = nullptr;
    qsizetype size = 0;
    quint64 tag = 0;
    Value value;
};
// The members of an object value, in document order, with what a lookup needs to
// know of them all.
struct MemberList {
    static constexpr quint8 kNone = 0, kMany = 0xFF;
    QVarLengthArray<Member, 24> list;
    // Per slot: kNone, 1 + the index of the one member whose name has it, or kMany
    // (two names, the same one twice, or an index past 253).
    quint8 bySlot[64]{};
    void collect(const Value &object);
};
// True when the name is the ASCII key: the tags are equal and so is any rest past 7 bytes.
inline bool sameAsciiName(const Member &m, const Key &key)
{
    if (m.tag != key.tag)
        return false;
    if (m.size <= 7)
        return true;
    if (m.size != key.name.size())
        return false;
    const char16_t *k = key.name.utf16();
    for (qsizetype i = 7; i < m.size; ++i)
        if (static_cast<unsigned char>(m.name[i]) != k[i])
            return false;
    return true;
}

// A JSON object being read, with the path that led to it: a value of a parsed
// `Document` or of Qt's JSON tree.
class Obj {
public:
    // Throws when v is not an object.
    Obj(const QJsonValue &v, QString path);
    Obj(const Value &v, QString path);

    // The object as Qt's JSON tree.
    QJsonObject raw() const;
    // The path given when made; a nested value read through req/opt/lists has
    // an empty one, as failures get their key path from the enclosing readers.
    const QString &path() const { return m_path; }
    QString at(QStringView key) const { return joinPath(m_path, key); }
    // A key written as a literal (u"id"): its length is the array's, and its tag is
    // worked out when the reader is compiled.
    struct Literal {
        Key key;
        template <size_t N> consteval Literal(const char16_t (&k)[N]) : key(keyOf(k, N - 1)) {}
    };
    template <class T> [[gnu::always_inline]] T req(Literal key) const { return req<T>(key.key); }
    template <class T> [[gnu::always_inline]] std::optional<T> opt(Literal key) const { return opt<T>(key.key); }
    bool has(Literal key) const { return has(key.key); }

    // A key given at run time (a QString or QStringView).
    template <class T, class S>
        requires(!std::is_array_v<S> && std::convertible_to<const S &, QStringView>)
    T req(const S &key) const
    {
        const QStringView k(key);
        return req<T>(keyOf(k.utf16(), k.size()));
    }
    template <class T, class S>
        requires(!std::is_array_v<S> && std::convertible_to<const S &, QStringView>)
    std::optional<T> opt(const S &key) const
    {
        const QStringView k(key);
        return opt<T>(keyOf(k.utf16(), k.size()));
    }
    template <class S>
        requires(!std::is_array_v<S> && std::convertible_to<const S &, QStringView>)
    bool has(const S &key) const
    {
        const QStringView k(key);
        return has(keyOf(k.utf16(), k.size()));
    }

    // Made part of each reader, which then calls the lookup and the value's reader
    // and writes the result straight into its record.
    template <class T> [[gnu::always_inline]] T req(const Key &key) const
    {
        if (m_fast) {
            const Member *m = find(key);
            if (!m || m->value.isNull())
                throw DecodeError(at(key.name), QStringLiteral("missing"));
            return readAt<T>(m->value, key.name);
        }
        const QJsonValue v = m_obj.value(key.name);
        if (v.isUndefined() || v.isNull())
            throw DecodeError(at(key.name), QStringLiteral("missing"));
        return readAt<T>(v, key.name);
    }
    template <class T> [[gnu::always_inline]] std::optional<T> opt(const Key &key) const
    {
        if (m_fast) {
            const Member *m = find(key);
            if (!m || m->value.isNull())
                return std::nullopt;
            return readAt<T>(m->value, key.name);
        }
        const QJsonValue v = m_obj.value(key.name);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return readAt<T>(v, key.name);
    }
    bool has(const Key &key) const;  // present and not null

private:
    // The last member named key (a duplicated key keeps its last value, as Qt's object does).
    const Member *find(const Key &key) const;
    // The same for a key with characters beyond ASCII: it is encoded once.
    const Member *findEncoded(QStringView key) const
    {
        const QByteArray utf8 = key.toUtf8();
        const auto &list = m_members.list;
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            if (list[i].size == utf8.size() && std::memcmp(list[i].name, utf8.constData(), size_t(utf8.size())) == 0)
                return &list[i];
        return nullptr;
    }
    // Reads with a path relative to the value; the key path is built on failure only.
    template <class T, class V> T readAt(const V &v, QStringView key) const
    {
        try {
            return Reader<T>::read(v, QString());
        } catch (DecodeError &err) {
            err.prependPath(at(key));
            throw;
        }
    }

    bool m_fast = false;
    Value m_value;
    MemberList m_members;
    QJsonObject m_obj;
    QString m_path;
};

template <class T, class V> T readRecord(const V &v, const QString &p)
{
    return T::fromJson(Obj(v, p));
}

// --- writing ------------------------------------------------------------------

inline QJsonValue toValue(qint64 v) { return QJsonValue(v); }
inline QJsonValue toValue(double v) { return QJsonValue(v); }
inline QJsonValue toValue(bool v) { return QJsonValue(v); }
inline QJsonValue toValue(const QString &v) { return QJsonValue(v); }
inline QJsonValue toValue(const QUuid &v) { return QJsonValue(uuidText(v)); }
inline QJsonValue toValue(const QJsonValue &v) { return v; }
template <class T>
    requires RawEnum<T>
QJsonValue toValue(const T &v)
{
    return QJsonValue(QString(v.rawValue()));
}
template <class T>
    requires TolerantEnum<T>
QJsonValue toValue(const T &v)
{
    return QJsonValue(QString(v.rawValue()));
}
template <class T>
    requires Record<T>
QJsonValue toValue(const T &v)
{
    return QJsonValue(v.toJson());
}
template <class T> QJsonValue toValue(const QList<T> &list)
{
    QJsonArray a;
    for (const auto &e : list)
        a.append(toValue(e));
    return a;
}
template <class T> QJsonValue toValue(const QMap<QString, T> &map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), toValue(it.value()));
    return o;
}

// A JSON object being written. Optional fields are written only when set.
class Out {
public:
    template <class T> Out &put(QStringView key, const T &v)
    {
        m_obj.insert(key, toValue(v));
        return *this;
    }
    template <class T> Out &opt(QStringView key, const std::optional<T> &v)
    {
        if (v)
            m_obj.insert(key, toValue(*v));
        return *this;
    }
    // A boxed optional (see Boxed.h) writes as the optional it holds.
    template <class B>
        requires requires(const B &b) { b.toOptional(); }
    Out &opt(QStringView key, const B &v)
    {
        if (v)
            m_obj.insert(key, toValue(*v));
        return *this;
    }
    QJsonObject obj() const { return m_obj; }
    operator QJsonObject() const { return m_obj; }

private:
    QJsonObject m_obj;
};

// --- whole documents ----------------------------------------------------------

// A reader of a whole document of type T that walks its text once, without the
// parsed tree the general readers need (for the largest replies). Specialised next
// to the record it reads, with
//   static std::optional<T> read(const QByteArray &bytes);
// which gives nothing for any text it leaves to the general readers (every failure,
// a duplicated key, a key written with escapes): those then read it, so every
// outcome is theirs.
template <class T> struct Streamed {};

namespace detail {
// Frees the parser the streamed readers keep for the next document (releaseIdleParsers calls it).
void releaseStreamParser();
}

template <class T> T decode(const QByteArray &bytes)
{
    if constexpr (requires { Streamed<T>::read(bytes); }) {
        if (std::optional<T> read = Streamed<T>::read(bytes))
            return std::move(*read);
    }
    const Document doc(bytes);
    if (doc.fast())
        return Reader<T>::read(doc.root(), QString());
    return Reader<T>::read(doc.qtRoot(), QString());
}

template <class T> QByteArray encode(const T &v)
{
    const QJsonValue j = toValue(v);
    if (j.isArray())
        return QJsonDocument(j.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(j.toObject()).toJson(QJsonDocument::Compact);
}

} // namespace Json
