// Small value types of the app's state: sections, modals, banners, engines,
// notification style, the Mac link, the machines screen's choice, the website
// preview request and the host's folder and file listings. The look's types
// (accent colour and design) are models/AppLook.h's.
#pragma once

#include "models/AppLook.h"

#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <optional>

// The main window's sections. The raw values are not the case names:
// `people` is "Conversation" and `contacts` is "People".
struct AppSection {
    Q_GADGET
public:
    enum Value { people, work, contacts, fleet, monitor, usage, profile };
    Q_ENUM(Value)
    Value value = people;

    constexpr AppSection(Value v = people) : value(v) {}
    constexpr operator Value() const { return value; }

    static QList<AppSection> allCases() { return {people, work, contacts, fleet, monitor, usage, profile}; }
    // Exact raw values only.
    static std::optional<AppSection> fromRawValue(const QString &raw);
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The title in the language in force.
    QString localizedTitle() const;
    // The platform symbol name of the section.
    QString icon() const;
    // One of our own icon images ("icon-chat" for people), else empty.
    QString customIcon() const;
    friend constexpr bool operator==(AppSection a, AppSection b) { return a.value == b.value; }
};
inline size_t qHash(AppSection s, size_t seed = 0) { return qHash(int(s.value), seed); }

// The link to the user's Mac.
struct MacLinkStatus {
    Q_GADGET
public:
    enum Value { online, offline, unknown };
    Q_ENUM(Value)
    Value value = unknown;

    constexpr MacLinkStatus(Value v = unknown) : value(v) {}
    constexpr operator Value() const { return value; }
    // "Online", "Offline" or "Not connected", in the language in force.
    QString label() const;
    friend constexpr bool operator==(MacLinkStatus a, MacLinkStatus b) { return a.value == b.value; }
};
inline size_t qHash(MacLinkStatus s, size_t seed = 0) { return qHash(int(s.value), seed); }

// The entry chosen on the machines screen: a watched website or the Mac.
class MachineSelection {
public:
    MachineSelection() = default;  // the Mac
    static MachineSelection site(const QUuid &id) { return MachineSelection(id); }
    static MachineSelection mac() { return {}; }

    bool isMac() const { return !m_site; }
    std::optional<QUuid> siteId() const { return m_site; }
    bool operator==(const MachineSelection &) const = default;

private:
    explicit MachineSelection(const QUuid &id) : m_site(id) {}
    std::optional<QUuid> m_site;
};

// Where a voice message is transcribed.
struct TranscriptionEngine {
    Q_GADGET
public:
    enum Value { apple, whisper };
    Q_ENUM(Value)
    Value value = apple;

    constexpr TranscriptionEngine(Value v = apple) : value(v) {}
    constexpr operator Value() const { return value; }

    static QList<TranscriptionEngine> allCases() { return {apple, whisper}; }
    // "apple" or "whisper" exactly; anything else gives none.
    static std::optional<TranscriptionEngine> fromRawValue(const QString &raw);
    QString rawValue() const;
    QString id() const { return rawValue(); }
    bool isOnDevice() const { return value == apple; }
    QString displayName() const;
    friend constexpr bool operator==(TranscriptionEngine a, TranscriptionEngine b) { return a.value == b.value; }
};
inline size_t qHash(TranscriptionEngine e, size_t seed = 0) { return qHash(int(e.value), seed); }

// How a new event is announced.
struct NotificationStyle {
    Q_GADGET
public:
    enum Value { off, badge, banner };
    Q_ENUM(Value)
    Value value = banner;

    constexpr NotificationStyle(Value v = banner) : value(v) {}
    constexpr operator Value() const { return value; }

    static QList<NotificationStyle> allCases() { return {off, badge, banner}; }
    // "Off", "Badge only", "Banners" exactly; anything else gives none.
    static std::optional<NotificationStyle> fromRawValue(const QString &raw);
    QString rawValue() const;
    QString id() const { return rawValue(); }
    friend constexpr bool operator==(NotificationStyle a, NotificationStyle b) { return a.value == b.value; }
};
inline size_t qHash(NotificationStyle s, size_t seed = 0) { return qHash(int(s.value), seed); }

// The modal over the main window: a full-window image or one of the two
// new-conversation sheets.
class AppModal {
    Q_GADGET
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(int kind READ kindIndex)
    Q_PROPERTY(QUrl url READ url)
public:
    enum class Kind { image, newChat, newAIChat };

    AppModal() = default;  // newChat
    static AppModal image(const QUrl &url) { return AppModal(Kind::image, url); }
    static AppModal newChat() { return AppModal(Kind::newChat, {}); }
    static AppModal newAIChat() { return AppModal(Kind::newAIChat, {}); }

    Kind kind() const { return m_kind; }
    int kindIndex() const { return int(m_kind); }
    QUrl url() const { return m_url; }
    // "img-" and the URL's text, "newChat" or "newAIChat".
    QString id() const;
    bool operator==(const AppModal &) const = default;

private:
    AppModal(Kind k, QUrl url) : m_kind(k), m_url(std::move(url)) {}
    Kind m_kind = Kind::newChat;
    QUrl m_url;
};

// A banner inside the window. Every banner made gets a new id, so two banners
// with the same content differ; a copy equals its original.
struct InAppBanner {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QVariant chatId READ chatIdVariant)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString sender MEMBER sender)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(qint64 avatarUserId MEMBER avatarUserId)
public:
    QUuid id;
    std::optional<qint64> chatId;
    QString title;
    QString sender;
    QString text;
    qint64 avatarUserId = 0;

    static InAppBanner make(std::optional<qint64> chatId, QString title, QString sender, QString text,
                            qint64 avatarUserId)
    {
        return InAppBanner{QUuid::createUuid(), chatId, std::move(title), std::move(sender), std::move(text),
                           avatarUserId};
    }
    QVariant chatIdVariant() const { return chatId ? QVariant(*chatId) : QVariant(); }
    bool operator==(const InAppBanner &) const = default;
};

// A request to open the website preview; every request gets a new id.
struct WebPreviewRequest {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QUrl url MEMBER url)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(qint64 chatId MEMBER chatId)
public:
    QUuid id;
    QUrl url;
    QString name;
    qint64 chatId = 0;

    static WebPreviewRequest make(QUrl url, QString name, qint64 chatId)
    {
        return WebPreviewRequest{QUuid::createUuid(), std::move(url), std::move(name), chatId};
    }
    bool operator==(const WebPreviewRequest &) const = default;
};

// One folder of a tree the agent host returns; absent and empty children differ.
struct CCFolder {
    QString name;
    QString path;
    std::optional<QList<CCFolder>> children;

    const QString &id() const { return path; }
    bool operator==(const CCFolder &) const = default;
};
size_t qHash(const CCFolder &f, size_t seed = 0);

struct CCListing {
    QString path;
    std::optional<QString> parent;
    QList<CCFolder> dirs;
    bool operator==(const CCListing &) const = default;
};

// One directory entry; size as the host reports it (0 when it does not).
struct CCEntry {
    QString name;
    QString path;
    bool isDir = false;
    qint64 size = 0;

    const QString &id() const { return path; }
    bool operator==(const CCEntry &) const = default;
};
size_t qHash(const CCEntry &e, size_t seed = 0);

struct CCDirListing {
    QString path;
    std::optional<QString> parent;
    QList<CCEntry> entries;
    bool truncated = false;
    bool blocked = false;
    bool operator==(const CCDirListing &) const = default;
};
