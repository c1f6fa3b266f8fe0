/*
 * Holds the fixed list of preview devices and the lookups around it. `rawValue` and `variants` are
 * the tables; `fromRawValue` and `of` search them backwards over `allCases()`, so names and
 * presets are written once. `DeviceCatalog` offers the same by class name, and each of its methods
 * taking a name decides what an unknown one gives.
 */
#include "DevicePresets.h"

QString DeviceClass::rawValue(Kind kind)
{
    switch (kind) {
    case Phone:
        return QStringLiteral("phone");
    case Tablet:
        return QStringLiteral("tablet");
    case Computer:
        break;
    }
    return QStringLiteral("computer");
}

std::optional<DeviceClass::Kind> DeviceClass::fromRawValue(const QString &raw)
{
    // The match is exact, including letter case.
    for (Kind k : allCases())
        if (rawValue(k) == raw)
            return k;
    return std::nullopt;
}

QString DeviceClass::icon(Kind kind)
{
    switch (kind) {
    case Phone:
        return QStringLiteral("iphone");
    case Tablet:
        return QStringLiteral("ipad");
    case Computer:
        break;
    }
    return QStringLiteral("desktopcomputer");
}

QList<DevicePreset> DeviceClass::variants(Kind kind)
{
    switch (kind) {
    case Phone:
        return {{QStringLiteral("phone-se"), QStringLiteral("iPhone SE"), 375, 667},
                {QStringLiteral("phone-max"), QStringLiteral("iPhone Pro Max"), 430, 932}};
    case Tablet:
        return {{QStringLiteral("ipad"), QStringLiteral("iPad"), 834, 1112},
                {QStringLiteral("ipad-pro"), QStringLiteral("iPad Pro"), 1024, 1366}};
    case Computer:
        break;
    }
    // The order counts: `defaultVariant` picks by position.
    return {{QStringLiteral("laptop"), QStringLiteral("Laptop"), 1280, 800},
            {QStringLiteral("desktop"), QStringLiteral("Desktop"), 1440, 900},
            {QStringLiteral("imac"), QStringLiteral("iMac"), 1920, 1080}};
}

DevicePreset DeviceClass::defaultVariant(Kind kind)
{
    // Computers default to the second entry, "desktop" at 1440 × 900; phones and tablets to their
    // first, "phone-se" and "ipad". Reordering a list changes its default, and a computer list
    // needs at least two entries.
    return variants(kind).at(kind == Computer ? 1 : 0);
}

DeviceClass::Kind DeviceClass::of(const DevicePreset &preset)
{
    // Compares whole presets with their own equality, not just the id.
    for (Kind k : allCases())
        if (variants(k).contains(preset))
            return k;
    // A preset in none of the lists counts as a computer, so callers always get a class.
    return Computer;
}

QStringList DeviceCatalog::classes() const
{
    QStringList out;
    for (auto k : DeviceClass::allCases())
        out << DeviceClass::rawValue(k);
    return out;
}

QString DeviceCatalog::classOf(const DevicePreset &preset) const
{
    return DeviceClass::rawValue(DeviceClass::of(preset));
}

QString DeviceCatalog::icon(const QString &cls) const
{
    const auto k = DeviceClass::fromRawValue(cls);
    // An unknown class name gives an empty icon name.
    return k ? DeviceClass::icon(*k) : QString();
}

QVariantList DeviceCatalog::variants(const QString &cls) const
{
    QVariantList out;
    // An unknown class name leaves the list empty.
    if (const auto k = DeviceClass::fromRawValue(cls))
        for (const DevicePreset &p : DeviceClass::variants(*k))
            out << QVariant::fromValue(p);
    return out;
}

DevicePreset DeviceCatalog::defaultVariant(const QString &cls) const
{
    // Unlike the lookups above, an unknown name still gives a usable preset: "tv" yields the 1440
    // × 900 desktop.
    return DeviceClass::defaultVariant(DeviceClass::fromRawValue(cls).value_or(DeviceClass::Computer));
}

