// The look in QML: accent and design colours, the scheme in force and the
// layout constants, as one singleton. Every property notifies only when its
// value changed.
#pragma once

#include "platform/ColorSchemeSource.h"
#include "store/AppTypes.h"
#include "util/Colors.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QVariantList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Raw values ("Blue" … "Peach", "Classic" … "Grey"); the app binds them to the store.
    Q_PROPERTY(QString accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(QString design READ design WRITE setDesign NOTIFY designChanged)

    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY accentColorChanged)
    Q_PROPERTY(QColor korBlue READ korBlue NOTIFY korBlueChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY schemeChanged)
    Q_PROPERTY(QColor text READ text NOTIFY schemeChanged)
    // Every text colour reaches a contrast of 4.5:1 on each surface of the design
    // it is drawn on (panels, sheets, popups, the conversation area, buttons, a
    // selected row): the secondary text, and the accent and status colours as text.
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY schemeChanged)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY legibleChanged)
    Q_PROPERTY(QColor greenText READ greenText NOTIFY legibleChanged)
    Q_PROPERTY(QColor orangeText READ orangeText NOTIFY legibleChanged)
    Q_PROPERTY(QColor redText READ redText NOTIFY legibleChanged)
    Q_PROPERTY(QColor blueText READ blueText NOTIFY legibleChanged)
    // The edge of a card that floats over the content (the in-app banner): in the
    // dark designs the card's own fill is close to what lies beneath, and the edge
    // separates them (3:1); in the light ones it is drawn beside a shadow.
    Q_PROPERTY(QColor floatingEdge READ floatingEdge NOTIFY schemeChanged)
    // The edge of a sheet or dialog over the dimmed window: in the dark designs the
    // sheet and the darkened content are both near black, and the edge parts them
    // (3:1); in the light ones the dimming does.
    Q_PROPERTY(QColor sheetEdge READ sheetEdge NOTIFY schemeChanged)
    // The surfaces text is drawn on in the design and scheme in force (opaque
    // colours), for readableOn.
    Q_PROPERTY(QVariantList surfaces READ surfaceList NOTIFY legibleChanged)
    Q_PROPERTY(QColor bubbleIn READ bubbleIn NOTIFY schemeChanged)
    Q_PROPERTY(QColor panel READ panel NOTIFY colorsChanged)
    Q_PROPERTY(QColor appBackground READ appBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor chatBackground READ chatBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    // The system grey (#8E8E93) of the website preview's backdrop and empty send button.
    Q_PROPERTY(QColor systemGray READ systemGray CONSTANT)
    // The divider: the text colour at 10 %; the "regular material": the panel at 90 %.
    Q_PROPERTY(QColor divider READ divider NOTIFY schemeChanged)
    // The tertiary label colour (text at 30 %), the platform's standard blue, and
    // the background of a selected list row (white at 18 % dark, black at 7 % light).
    Q_PROPERTY(QColor tertiaryText READ tertiaryText NOTIFY schemeChanged)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor selection READ selection NOTIFY schemeChanged)
    // The model badge's text colour on every tint: black at 80 %.
    Q_PROPERTY(QColor badgeText READ badgeText CONSTANT)
    Q_PROPERTY(QColor material READ material NOTIFY colorsChanged)
    // The themed controls: a plain button's fill, a popup's or menu's background,
    // a switch's track when off, the focus ring, and the opacity of a disabled control.
    Q_PROPERTY(QColor controlFill READ controlFill NOTIFY schemeChanged)
    // A text field's box: the text colour at 6 %, its edge the divider, a
    // stronger edge under the pointer, and the tint behind selected text.
    Q_PROPERTY(QColor fieldBackground READ fieldBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor fieldBorderHover READ fieldBorderHover NOTIFY schemeChanged)
    Q_PROPERTY(QColor textSelection READ textSelection NOTIFY accentColorChanged)
    Q_PROPERTY(QColor popupBackground READ popupBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor switchTrackOff READ switchTrackOff NOTIFY schemeChanged)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY accentColorChanged)
    Q_PROPERTY(qreal disabledOpacity READ disabledOpacity CONSTANT)
    // The dim layer behind a modal card or dialog: deeper in the dark design, where
    // the light design's shade would not show.
    Q_PROPERTY(QColor dimLayer READ dimLayer NOTIFY schemeChanged)
    Q_PROPERTY(QColor sheetDim READ sheetDim NOTIFY schemeChanged)
    // The background of the window's sheets (the palette's window colour), bound
    // by each sheet so that an open one follows a change of design at once.
    Q_PROPERTY(QColor sheetBackground READ sheetBackground NOTIFY schemeChanged)

    // Text styles in the desktop sans, sizes in logical pixels. The headline
    // weight is defined once here and used wherever no other weight is given.
    Q_PROPERTY(QFont largeTitle READ largeTitle CONSTANT)
    Q_PROPERTY(QFont title1 READ title1 CONSTANT)
    Q_PROPERTY(QFont title2 READ title2 CONSTANT)
    Q_PROPERTY(QFont title3 READ title3 CONSTANT)
    Q_PROPERTY(QFont headline READ headline CONSTANT)
    Q_PROPERTY(QFont body READ body CONSTANT)
    Q_PROPERTY(QFont callout READ callout CONSTANT)
    Q_PROPERTY(QFont subheadline READ subheadline CONSTANT)
    Q_PROPERTY(QFont footnote READ footnote CONSTANT)
    Q_PROPERTY(QFont caption READ caption CONSTANT)
    Q_PROPERTY(QFont caption2 READ caption2 CONSTANT)
    // The caption's family and size in bold and in italic (a bubble's sender line,
    // quote title and forwarded line): one font each for every bubble.
    Q_PROPERTY(QFont captionBold READ captionBold CONSTANT)
    Q_PROPERTY(QFont captionItalic READ captionItalic CONSTANT)
    // The footnote's family and size, semi-bold (a table's header cells).
    Q_PROPERTY(QFont footnoteDemiBold READ footnoteDemiBold CONSTANT)
    Q_PROPERTY(int headlineWeight READ headlineWeight CONSTANT)
    // The model badge's own face: 9 px semibold.
    Q_PROPERTY(QFont modelBadge READ modelBadge CONSTANT)
    // Host paths and file text: the caption and footnote sizes in the monospace face.
    Q_PROPERTY(QFont monoCaption READ monoCaption CONSTANT)
    Q_PROPERTY(QFont monoFootnote READ monoFootnote CONSTANT)
    // File text in editors and codes shown whole (the invite code): the fixed
    // system font at the body size.
    Q_PROPERTY(QFont bodyMono READ bodyMono CONSTANT)

    Q_PROPERTY(qreal chatHPad READ chatHPad CONSTANT)
    Q_PROPERTY(qreal chatVPad READ chatVPad CONSTANT)
    Q_PROPERTY(qreal composePad READ composePad CONSTANT)
    Q_PROPERTY(qreal composeIconGap READ composeIconGap CONSTANT)
    Q_PROPERTY(qreal rowInsetTop READ rowInsetTop CONSTANT)
    Q_PROPERTY(qreal rowInsetLeading READ rowInsetLeading CONSTANT)
    Q_PROPERTY(qreal rowInsetBottom READ rowInsetBottom CONSTANT)
    Q_PROPERTY(qreal rowInsetTrailing READ rowInsetTrailing CONSTANT)

public:
    ~Theme() override;

    // The one instance (C++ ownership), handed to every engine. The
    // constructor is private so that QML uses create() (Qt 6.4 prefers a
    // public default constructor over the factory).
    static Theme *instance();
    static Theme *create(QQmlEngine *, QJSEngine *);

    // The source of the system scheme; a PortalColorScheme unless a test sets
    // another (the caller keeps ownership of a source it sets).
    void setColorSchemeSource(ColorSchemeSource *source);
    ColorSchemeSource *colorSchemeSource() const { return m_source; }

    QString accent() const { return m_accent.rawValue(); }
    void setAccent(const QString &raw);
    QString design() const { return m_design.rawValue(); }
    void setDesign(const QString &raw);

    QColor accentColor() const { return ::accentColor(m_accent); }
    QColor korBlue() const { return m_korBlue; }
    bool dark() const { return scheme() == ColorScheme::Dark; }
    ColorScheme scheme() const;
    QColor text() const { return Color::primaryLabel(scheme()); }
    QColor secondaryText() const;
    QColor accentText() const { return legible(accentColor()); }
    QColor greenText() const { return legible(green()); }
    QColor orangeText() const { return legible(orange()); }
    QColor redText() const { return legible(red()); }
    QColor blueText() const { return legible(blue()); }
    QColor floatingEdge() const;
    QColor sheetEdge() const { return dark() ? floatingEdge() : divider(); }
    // The surfaces text is drawn on in the design and scheme in force.
    QList<QColor> textSurfaces() const;
    QVariantList surfaceList() const;
    // `color` as text, just legible on every surface; worked out once per design,
    // scheme and accent (list rows read these in their bindings).
    QColor legible(const QColor &color) const;
    QColor bubbleIn() const { return Color::bubbleIn(scheme()); }
    QColor panel() const { return panelColor(m_design, scheme()); }
    QColor appBackground() const { return ::appBackground(m_design, scheme()); }
    QColor chatBackground() const { return ::chatBackground(m_design, scheme()); }
    QColor green() const { return Color::green(); }
    QColor orange() const { return QColor(0xFF, 0x95, 0x00); }
    QColor red() const;
    QColor systemGray() const { return QColor(0x8E, 0x8E, 0x93); }
    QColor divider() const;
    QColor tertiaryText() const;
    QColor blue() const;
    QColor selection() const;
    QColor badgeText() const { return QColor::fromRgbF(0, 0, 0, 0.8f); }
    QColor material() const;
    QColor controlFill() const;
    QColor fieldBackground() const;
    QColor fieldBorderHover() const;
    QColor textSelection() const;
    QColor popupBackground() const;
    QColor switchTrackOff() const;
    QColor focusRing() const;
    qreal disabledOpacity() const { return 0.4; }
    QColor sheetBackground() const;
    QColor dimLayer() const { return QColor::fromRgbF(0, 0, 0, dark() ? 0.6f : 0.18f); }
    // The dimming behind the window's own sheets (new conversation, profile, join).
    QColor sheetDim() const { return QColor::fromRgbF(0, 0, 0, dark() ? 0.6f : 0.5f); }

    QFont largeTitle() const { return textStyle(26); }
    QFont title1() const { return textStyle(22); }
    QFont title2() const { return textStyle(17); }
    QFont title3() const { return textStyle(15); }
    QFont headline() const { return textStyle(13, headlineWeight()); }
    QFont body() const { return textStyle(13); }
    QFont callout() const { return textStyle(12); }
    QFont subheadline() const { return textStyle(11); }
    QFont footnote() const { return textStyle(10); }
    QFont caption() const { return textStyle(10); }
    QFont caption2() const { return textStyle(10); }
    QFont captionBold() const;
    QFont captionItalic() const;
    QFont footnoteDemiBold() const;
    int headlineWeight() const { return QFont::DemiBold; }
    QFont modelBadge() const { return textStyle(9, QFont::DemiBold); }
    QFont monoCaption() const { return monoStyle(10); }
    QFont monoFootnote() const { return monoStyle(11); }
    QFont bodyMono() const;
    static QFont monoStyle(int pixelSize);
    // A text style of `pixelSize` in the desktop sans, in `weight`.
    static QFont textStyle(int pixelSize, int weight = QFont::Normal);

    qreal chatHPad() const { return Layout::chatHPad; }
    qreal chatVPad() const { return Layout::chatVPad; }
    qreal composePad() const { return Layout::composePad; }
    qreal composeIconGap() const { return Layout::composeIconGap; }
    qreal rowInsetTop() const { return Layout::rowInsetTop; }
    qreal rowInsetLeading() const { return Layout::rowInsetLeading; }
    qreal rowInsetBottom() const { return Layout::rowInsetBottom; }
    qreal rowInsetTrailing() const { return Layout::rowInsetTrailing; }

    // `color` as text on `background` (a tint laid on each of `surfaces`, such as a
    // tinted button's fill): moved just far enough to reach 4.5:1 on it. QML passes
    // Theme.surfaces, so the colour follows a change of design.
    Q_INVOKABLE QColor readableOn(const QColor &color, const QColor &background, const QVariantList &surfaces) const;

    // The stable colour and the initials of a sender's name.
    Q_INVOKABLE QColor senderColor(const QString &name) const;
    Q_INVOKABLE QString avatarInitials(const QString &name) const;
    // The model badge's tint for an effort's raw value ("low" … "max"; else medium's).
    Q_INVOKABLE QColor effortTint(const QString &effort) const;
    // The dot colour of the Mac link's state (`Store.macLinkStatus`: 0 online,
    // 1 offline, else unknown): green, orange, secondary text at 35 %.
    Q_INVOKABLE QColor macLinkColor(int status) const;

    // Gives a window (or any item with a "palette") our light or dark palette
    // for the scheme in force, and keeps it in step with later changes.
    Q_INVOKABLE void applyPalette(QObject *windowOrItem);
    // Gives a sheet or popup (and the controls it holds) the design's colours:
    // panel, text, accent and selection roles, kept in step with later changes
    // of the design, the scheme and the accent.
    Q_INVOKABLE void applySheetPalette(QObject *sheet);

signals:
    void accentChanged();
    void designChanged();
    void accentColorChanged();
    void korBlueChanged();
    void schemeChanged();
    void colorsChanged();
    void legibleChanged();

private:
    explicit Theme(QObject *parent = nullptr);

    struct Snapshot {
        QColor accentColor, korBlue;
        ColorScheme scheme;
        QColor panel, app, chat;
    };
    Snapshot snapshot() const;
    void notifyFrom(Snapshot before);
    void applyPaletteTo(QObject *target) const;
    // `onLight`: highlighted rows are drawn on the light role, not on the accent.
    void setPaletteRoles(QObject *target, bool onLight = false) const;
    void applySheetPaletteTo(QObject *target) const;
    ColorSchemeSource *ensureSource();

    // The legible colours worked out for the design, scheme and accent in force.
    struct LegibleCache {
        AppDesign design;
        ColorScheme scheme;
        QRgb accent = 0;
        QList<QColor> surfaces;
        QHash<QRgb, QColor> colors;
    };
    mutable std::optional<LegibleCache> m_legible;
    LegibleCache &legibleCache() const;

    Snapshot m_last{};
    AppAccent m_accent = AppAccent::Blue;
    AppDesign m_design = AppDesign::Classic;
    QColor m_korBlue;
    QPointer<ColorSchemeSource> m_source;
    ColorSchemeSource *m_ownSource = nullptr;
    QList<QPointer<QObject>> m_paletteTargets;
    QList<QPointer<QObject>> m_sheetPaletteTargets;
};
