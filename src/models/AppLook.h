// The look's value types: accent colour and design. Their raw values are the
// stored texts.
#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// The user's accent colour; raw values are the stored texts.
struct AppAccent {
    // A new value also needs its text in rawValue() and a place in allCases(). With neither, it
    // would be stored as "Blue" and so read back as Blue.
    enum Value { Blue, Pink, Mint, Lavender, Peach };
    Value value = Blue;

    // Implicit both ways, so allCases() can list bare enumerators and an accent can be used
    // directly in a switch.
    constexpr AppAccent(Value v = Blue) : value(v) {}
    constexpr operator Value() const { return value; }

    // Searches through rawValue(), so reading and writing share one table of texts. The match is
    // exact: "Pink" gives Pink, while "pink" or an empty text gives nullopt.
    static std::optional<AppAccent> fromRawValue(const QString &raw)
    {
        for (AppAccent a : allCases())
            if (a.rawValue() == raw)
                return a;
        return std::nullopt;
    }
    QString rawValue() const
    {
        switch (value) {
        case Blue: return QStringLiteral("Blue");
        case Pink: return QStringLiteral("Pink");
        case Mint: return QStringLiteral("Mint");
        case Lavender: return QStringLiteral("Lavender");
        case Peach: return QStringLiteral("Peach");
        }
        // Reached only when value holds a number outside the enumerators.
        return QStringLiteral("Blue");
    }
    static QList<AppAccent> allCases() { return {Blue, Pink, Mint, Lavender, Peach}; }
    friend constexpr bool operator==(AppAccent a, AppAccent b) { return a.value == b.value; }
};
// Hashes the same field that operator== compares, so equal accents hash alike, as QHash requires.
inline size_t qHash(AppAccent a, size_t seed = 0) { return qHash(int(a.value), seed); }

// The user's appearance; raw values are the stored texts.
struct AppDesign {
    enum Value { Classic, Light, Grey };
    Value value = Classic;

    constexpr AppDesign(Value v = Classic) : value(v) {}
    constexpr operator Value() const { return value; }

    static std::optional<AppDesign> fromRawValue(const QString &raw)
    {
        // "Grey" fails against "Classic" and "Light", then matches third; an unknown text runs
        // through the list to nullopt.
        for (AppDesign d : allCases())
            if (d.rawValue() == raw)
                return d;
        return std::nullopt;
    }
    QString rawValue() const
    {
        switch (value) {
        case Classic: return QStringLiteral("Classic");
        case Light: return QStringLiteral("Light");
        case Grey: return QStringLiteral("Grey");
        }
        return QStringLiteral("Classic");
    }
    // fromRawValue() finds only designs listed here.
    static QList<AppDesign> allCases() { return {Classic, Light, Grey}; }
    friend constexpr bool operator==(AppDesign a, AppDesign b) { return a.value == b.value; }
};
inline size_t qHash(AppDesign d, size_t seed = 0) { return qHash(int(d.value), seed); }
