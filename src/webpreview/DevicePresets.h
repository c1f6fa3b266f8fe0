// The website preview's device sizes: seven presets in three classes. A
// preset's width and height are the page's viewport in points.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

struct DevicePreset {
    Q_GADGET
    QML_VALUE_TYPE(devicePreset)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(double width MEMBER width)
    Q_PROPERTY(double height MEMBER height)
public:
    QString id;
    QString title;
    double width = 0;
    double height = 0;

    bool operator==(const DevicePreset &) const = default;
};

class DeviceClass {
    Q_GADGET
public:
    enum Kind { Phone, Tablet, Computer };
    Q_ENUM(Kind)

    static QList<Kind> allCases() { return {Phone, Tablet, Computer}; }
    // "phone", "tablet", "computer".
    static QString rawValue(Kind kind);
    // None for any other text.
    static std::optional<Kind> fromRawValue(const QString &raw);
    // The symbol of the class's selector button.
    static QString icon(Kind kind);
    static QList<DevicePreset> variants(Kind kind);
    // Phone and tablet start on their first variant, computer on "Desktop".
    static DevicePreset defaultVariant(Kind kind);
    // The first class holding a preset equal in all four fields; else computer.
    static Kind of(const DevicePreset &preset);
};

// The catalogue for QML: classes by raw value, presets as gadgets.
class DeviceCatalog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList classes READ classes CONSTANT)
    Q_PROPERTY(DevicePreset initialPreset READ initialPreset CONSTANT)
public:
    using QObject::QObject;
    QStringList classes() const;
    DevicePreset initialPreset() const { return DeviceClass::defaultVariant(DeviceClass::Computer); }
    Q_INVOKABLE QString classOf(const DevicePreset &preset) const;
    Q_INVOKABLE QString icon(const QString &cls) const;
    // The class's presets (a list of devicePreset values).
    Q_INVOKABLE QVariantList variants(const QString &cls) const;
    Q_INVOKABLE DevicePreset defaultVariant(const QString &cls) const;
    Q_INVOKABLE bool same(const DevicePreset &a, const DevicePreset &b) const { return a == b; }
};
