/*
 * Turns the app's small state values into raw names, display texts and icon names, and hashes
 * folder and file entries. fromRawValue reverses rawValue by exact comparison, so both directions
 * must stay in step. Section titles and link labels go through L for the language in force, while
 * raw values are not translated. The hash functions cover the same fields as the types' equality.
 */
#include "AppTypes.h"

#include "util/Localization.h"

#include <QHashFunctions>

// Compares with the raw value of each listed case, so a case missing from allCases is not found.
// "People" gives contacts, not people, whose raw value is "Conversation".
std::optional<AppSection> AppSection::fromRawValue(const QString &raw)
{
    for (AppSection s : allCases())
        if (s.rawValue() == raw)
            return s;
    return std::nullopt;
}

QString AppSection::rawValue() const
{
    switch (value) {
    case people: return QStringLiteral("Conversation");
    case work: return QStringLiteral("Work");
    case contacts: return QStringLiteral("People");
    case fleet: return QStringLiteral("Fleet");
    case monitor: return QStringLiteral("Monitor");
    case usage: return QStringLiteral("Usage");
    case profile: return QStringLiteral("Profile");
    }
    // Reached only by a number outside the enum; it gives the default section's text.
    return QStringLiteral("Conversation");
}

QString AppSection::localizedTitle() const
{
    // Two titles differ from the raw value: fleet, for example, is "Fleet" as a raw value but is
    // shown as "Machines".
    switch (value) {
    case fleet: return L(QStringLiteral("Machines"));
    case usage: return L(QStringLiteral("AI Usage"));
    default: return L(rawValue());
    }
}

QString AppSection::icon() const
{
    switch (value) {
    case people: return QStringLiteral("ellipsis.bubble.fill");
    case work: return QStringLiteral("doc.text.fill");
    case contacts: return QStringLiteral("person.2.fill");
    case fleet: return QStringLiteral("server.rack");
    case monitor: return QStringLiteral("waveform.path.ecg");
    case usage: return QStringLiteral("gauge.with.dots.needle.67percent");
    case profile: return QStringLiteral("person.crop.circle.fill");
    }
    return {};
}

QString AppSection::customIcon() const
{
    return value == people ? QStringLiteral("icon-chat") : QString();
}

QString MacLinkStatus::label() const
{
    switch (value) {
    case online: return L(QStringLiteral("Online"));
    case offline: return L(QStringLiteral("Offline"));
    // Shares the text below with numbers outside the enum.
    case unknown: break;
    }
    return L(QStringLiteral("Not connected"));
}

std::optional<TranscriptionEngine> TranscriptionEngine::fromRawValue(const QString &raw)
{
    if (raw == QLatin1String("apple"))
        return TranscriptionEngine(apple);
    if (raw == QLatin1String("whisper"))
        return TranscriptionEngine(whisper);
    return std::nullopt;
}

QString TranscriptionEngine::rawValue() const
{
    // Relies on there being two cases: a third engine would come out as "whisper" until this is
    // extended.
    return value == apple ? QStringLiteral("apple") : QStringLiteral("whisper");
}

QString TranscriptionEngine::displayName() const
{
    return value == apple ? QStringLiteral("Apple (on-device)") : QStringLiteral("Whisper (OpenAI)");
}

std::optional<NotificationStyle> NotificationStyle::fromRawValue(const QString &raw)
{
    for (NotificationStyle s : allCases())
        if (s.rawValue() == raw)
            return s;
    return std::nullopt;
}

QString NotificationStyle::rawValue() const
{
    switch (value) {
    case off: return QStringLiteral("Off");
    case badge: return QStringLiteral("Badge only");
    case banner: return QStringLiteral("Banners");
    }
    return QStringLiteral("Banners");
}

QString AppModal::id() const
{
    switch (m_kind) {
    // The URL is part of the id, so two different images count as different modals.
    case Kind::image: return QStringLiteral("img-") + m_url.toString(QUrl::FullyEncoded);
    case Kind::newChat: return QStringLiteral("newChat");
    case Kind::newAIChat: return QStringLiteral("newAIChat");
    }
    return {};
}

size_t qHash(const CCFolder &f, size_t seed)
{
    QtPrivate::QHashCombine hash;
    seed = hash(seed, f.name);
    seed = hash(seed, f.path);
    // Absent and empty children both add nothing in the loop below, so this flag is what separates
    // their hashes, in line with equality.
    seed = hash(seed, f.children.has_value());
    // Each child is hashed through this same function, so the whole subtree counts, and so does
    // the order of the children.
    if (f.children)
        for (const auto &c : *f.children)
            seed = hash(seed, c);
    return seed;
}

// Size is included, so an entry whose size has changed is a different key.
size_t qHash(const CCEntry &e, size_t seed)
{
    return qHashMulti(seed, e.name, e.path, e.isDir, e.size);
}
