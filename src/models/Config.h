// Agent setting catalogs (access level, effort, model), the built-in model list
// and the prefixes and marker strings the agent channel writes into message text.
//
// The catalogs are closed enumerations whose wire form is their raw text.
// Construction from a raw text never fails: an unknown text gives the
// catalog's fallback case.
#pragma once

#include "BuildConfig.h"
#include "Json.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace Config {

// The agent's access level.
class CCPermission {
public:
    enum Value { ask, dangerous };

    constexpr CCPermission(Value v = ask) : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    // "ask", "dangerous", and "full" (an older name of dangerous); anything else: ask.
    static CCPermission fromRawValue(QStringView raw);
    static const QList<CCPermission> &allCases();

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString label() const;
    QString detail() const;
    QString icon() const;

private:
    Value m_value;
};

// The agent's reasoning effort.
class CCEffort {
public:
    enum Value { low, medium, high, xhigh, max };

    constexpr CCEffort(Value v = medium) : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    static constexpr CCEffort defaultValue() { return medium; }
    // An exact raw value; anything else: medium.
    static CCEffort fromRawValue(QStringView raw);
    static const QList<CCEffort> &allCases();
    // The effort whose hotkey is exactly `text` (one lower-case letter), or none.
    static std::optional<CCEffort> forHotkey(QStringView text);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString label() const;
    QString shortLabel() const;
    QString icon() const;
    QChar hotkey() const;
    QString detail() const;

private:
    Value m_value;
};

// A fixed catalog of model ids.
class CCModel {
public:
    enum Value { inherit, opus, sonnet, haiku, fable };

    constexpr CCModel(Value v = inherit) : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    // An exact model id of the catalog; anything else, the empty text included: inherit.
    static CCModel fromRawValue(QStringView raw);
    static const QList<CCModel> &allCases();

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString label() const;
    QString shortLabel() const;
    QString icon() const;

private:
    Value m_value;
};

inline size_t qHash(CCPermission v, size_t seed = 0) { return ::qHash(int(CCPermission::Value(v)), seed); }
inline size_t qHash(CCEffort v, size_t seed = 0) { return ::qHash(int(CCEffort::Value(v)) + 16, seed); }
inline size_t qHash(CCModel v, size_t seed = 0) { return ::qHash(int(CCModel::Value(v)) + 32, seed); }

// One model a conversation can run on; the empty id means "inherit the host's default".
struct CCModelInfo {
    QString id;
    QString name;

    static CCModelInfo fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const CCModelInfo &) const = default;
};
size_t qHash(const CCModelInfo &v, size_t seed = 0);

// The built-in model list (five entries, the first the inherited default).
const QList<CCModelInfo> &fallbackModels();

// --- prefixes and markers of agent text -----------------------------------------
// Written "\x02" "CC…": a single "\x02CC…" escape would swallow the hex letters.

inline const QString ccControlPrefix = QStringLiteral("\x02" "CCCTL");
inline const QString ccWorkingPrefix = QStringLiteral("\U0001F4AD Claude is working");
inline const QString ccPriorityPrefix = QStringLiteral("\x02" "CCNOW");
inline const QString ccSystemPrefix = QStringLiteral("\x02" "CCSYS");
inline const QString ccDeployMarker = QStringLiteral("[DEPLOY]");

// Full forms of the marker lines; the readers search for them without the 0x02.
inline const QString ccMsgMarker = QStringLiteral("\x02" "CCMSG=");
inline const QString ccStartMarker = QStringLiteral("\x02" "CCSTART=");
inline const QString ccTokMarker = QStringLiteral("\x02" "CCTOK=");
inline const QString ccSeenMarker = QStringLiteral("\x02" "CCSEEN=");
inline const QString ccModelMarker = QStringLiteral("\x02" "CCMODEL=");
inline const QString ccEffortMarker = QStringLiteral("\x02" "CCEFF=");
inline const QString ccChromeMarker = QStringLiteral("\x02" "CCCHROME=");
inline const QString ccScreenshotMarker = QStringLiteral("\x02" "CCSHOT=");
inline const QString ccForMarker = QStringLiteral("\x02" "CCFOR=");
inline const QString ccDoneMarker = QStringLiteral("\x02" "CCDONE=");

inline const QString ccAvatarMarker = QStringLiteral("[AVATAR]");
inline const QString ccFileMarker = QStringLiteral("[FILE]");
inline const QString ccHandledMarker = QStringLiteral("[HANDLED]");

} // namespace Config
