/*
 * Works out QML's colours, fonts and palettes from the accent, the design and the system scheme,
 * which counts only while the design forces none. A setter takes a snapshot of the main colours,
 * changes its input and calls notifyFrom, which compares that snapshot with a fresh one and emits
 * the signals for what differs. A change in the system scheme is heard of only afterwards, so
 * m_last keeps the latest snapshot to compare with. The same comparison renews the palettes of
 * registered windows and sheets, held by weak pointers. Text colours are fitted to the design's
 * surfaces and cached.
 */
#include "Theme.h"

#include "platform/PortalColorScheme.h"
#include "store/Store.h"
#include "util/Util.h"

#include <QFontDatabase>
#include <QJSEngine>
#include <QQmlEngine>

namespace {

// The palette's base colour: text fields and lists.
QColor paletteBase(bool dark) { return dark ? QColor(0x2a, 0x2a, 0x2d) : QColor(Qt::white); }

// `c` at the opacity `alpha`.
QColor withAlpha(QColor c, float alpha)
{
    // Replaces the alpha that c already has and does not scale it; c is a copy, so the caller's
    // colour stays as it was.
    c.setAlphaF(alpha);
    return c;
}

} // namespace

// Reads only the mention colour; the scheme source waits until scheme() first needs it.
Theme::Theme(QObject *parent) : QObject(parent), m_korBlue(currentAccentColor()) {}

// The portal source needs no delete here: it is a child of this object, so QObject's destructor
// takes it along.
Theme::~Theme() = default;

Theme *Theme::instance()
{
    static Theme *theme = [] {
        auto *t = new Theme;
        QJSEngine::setObjectOwnership(t, QJSEngine::CppOwnership);
        return t;
    }();
    return theme;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    Theme *t = instance();
    QJSEngine::setObjectOwnership(t, QJSEngine::CppOwnership);
    return t;
}

ColorSchemeSource *Theme::ensureSource()
{
    // m_source also turns null when a source set from outside is destroyed; the next call then
    // falls back to a portal source made here.
    if (!m_source) {
        m_ownSource = new PortalColorScheme(this);
        // Set before snapshot() runs, because snapshot() asks scheme(), which can come back here;
        // with m_source still null that would create sources without end.
        m_source = m_ownSource;
        // The source has already changed when this fires, so the values before the change can only
        // come from m_last.
        connect(m_source, &ColorSchemeSource::schemeChanged, this, [this] { notifyFrom(m_last); });
        // Fills m_last from the new source, so that its first schemeChanged is compared with real
        // colours and not with the blank initial ones.
        snapshot();
    }
    return m_source;
}

void Theme::setColorSchemeSource(ColorSchemeSource *source)
{
    // Taken while the old source still answers. If there is none yet and the design forces no
    // scheme, this creates the portal source, which is then deleted below.
    const Snapshot before = snapshot();
    // Dropping the old connection first keeps a source that is set twice from notifying twice.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    // Only a source made here is deleted; one from outside stays with its owner.
    if (m_ownSource && m_ownSource != source) {
        delete m_ownSource;
        m_ownSource = nullptr;
    }
    m_source = source;
    if (m_source)
        connect(m_source, &ColorSchemeSource::schemeChanged, this, [this] { notifyFrom(m_last); });
    // After a null source, the snapshot taken in here creates a portal source again, unless the
    // design forces a scheme.
    notifyFrom(before);
}

ColorScheme Theme::scheme() const
{
    // A design with a scheme of its own decides without asking, or even creating, the system
    // source.
    if (const auto forced = colorScheme(m_design))
        return *forced;
    auto *self = const_cast<Theme *>(this);
    return self->ensureSource()->scheme();
}

// Half the text's strength read at 3:1 on white: this much keeps 4.5:1 on every surface.
QColor Theme::secondaryText() const { return withAlpha(text(), 0.72f); }

// Contrast has to be measured against the colour really seen, so the translucent selection and
// field fills are laid on the panel first, and whatever is still translucent goes on black or
// white by scheme.
QList<QColor> Theme::textSurfaces() const
{
    const QColor panelColor = panel();
    QList<QColor> out{panelColor, chatBackground(), sheetBackground(), popupBackground(), controlFill(),
                      composited(selection(), panelColor), composited(fieldBackground(), panelColor)};
    // The light design's app background is clear: the window's own colour shows.
    if (appBackground().alpha() == 255)
        out << appBackground();
    for (QColor &c : out)
        if (c.alpha() < 255)
            c = composited(c, dark() ? QColor(Qt::black) : QColor(Qt::white));
    return out;
}

Theme::LegibleCache &Theme::legibleCache() const
{
    const ColorScheme now = scheme();
    const QRgb accent = accentColor().rgba();
    // A new design, scheme or accent drops surfaces and colours together, since a colour fitted to
    // the old surfaces may not be legible on the new ones. The check runs on each access, so no
    // setter has to clear the cache.
    if (!m_legible || !(m_legible->design == m_design) || m_legible->scheme != now || m_legible->accent != accent)
        m_legible = LegibleCache{m_design, now, accent, textSurfaces(), {}};
    return *m_legible;
}

QColor Theme::legible(const QColor &color) const
{
    LegibleCache &cache = legibleCache();
    // The key is the colour as asked for, alpha included; it is fitted once, and later reads are a
    // hash lookup.
    auto found = cache.colors.constFind(color.rgba());
    if (found == cache.colors.constEnd())
        found = cache.colors.insert(color.rgba(), legibleOn(color, cache.surfaces));
    return *found;
}

QVariantList Theme::surfaceList() const
{
    QVariantList out;
    for (const QColor &c : legibleCache().surfaces)
        out << c;
    return out;
}

QColor Theme::readableOn(const QColor &color, const QColor &background, const QVariantList &surfaces) const
{
    // A translucent background looks different on each surface, so the text is fitted to one
    // backdrop per surface. Unlike in legible(), the result is not cached.
    QList<QColor> under;
    for (const QVariant &surface : surfaces)
        under << composited(background, surface.value<QColor>());
    return legibleOn(color, under);
}

// Dark: 3:1 against the card and the content (a component's edge); light: plainly
// drawn, beside the card's shadow.
QColor Theme::floatingEdge() const { return dark() ? QColor::fromRgbF(1, 1, 1, 0.35f) : QColor::fromRgbF(0, 0, 0, 0.25f); }

void Theme::setAccent(const QString &raw)
{
    const AppAccent accent = AppAccent::fromRawValue(raw).value_or(AppAccent::Blue);
    // Must come before m_accent and m_korBlue are written; taken later, both snapshots would agree
    // and no colour signal would go out.
    const Snapshot before = snapshot();
    // An unknown raw value reads as Blue, so while the accent is Blue it emits no accentChanged;
    // notifyFrom still runs, as the mention colour may have changed.
    const bool changed = !(accent == m_accent);
    m_accent = accent;
    // Mentions follow the global accent colour, which the store sets before the accent changes here.
    m_korBlue = currentAccentColor();
    if (changed)
        emit accentChanged();
    notifyFrom(before);
}

void Theme::setDesign(const QString &raw)
{
    // An unknown raw value reads as Classic, and does nothing if that is already the design.
    const AppDesign design = AppDesign::fromRawValue(raw).value_or(AppDesign::Classic);
    if (design == m_design)
        return;
    const Snapshot before = snapshot();
    m_design = design;
    emit designChanged();
    notifyFrom(before);
}

Theme::Snapshot Theme::snapshot() const
{
    // Reading the scheme here may create the system source.
    const Snapshot s{accentColor(), m_korBlue, scheme(), panel(), appBackground(), chatBackground()};
    const_cast<Theme *>(this)->m_last = s;
    return s;
}

// Takes its argument by value because the source's handler passes m_last, which snapshot()
// overwrites; by reference, both sides would be equal and nothing would be emitted.
void Theme::notifyFrom(Snapshot before)
{
    const Snapshot now = snapshot();
    if (now.accentColor != before.accentColor)
        emit accentColorChanged();
    if (now.korBlue != before.korBlue)
        emit korBlueChanged();
    if (now.scheme != before.scheme) {
        emit schemeChanged();
        for (const QPointer<QObject> &target : std::as_const(m_paletteTargets))
            if (target)
                applyPaletteTo(target);
    }
    if (now.panel != before.panel || now.app != before.app || now.chat != before.chat)
        emit colorsChanged();
    // Legible colours depend on the surfaces and the accent; a new mention colour alone leaves
    // them as they are.
    if (now.scheme != before.scheme || now.panel != before.panel || now.app != before.app || now.chat != before.chat
        || now.accentColor != before.accentColor)
        emit legibleChanged();
    // The conversation background is left out because no sheet role is made from it.
    if (now.scheme != before.scheme || now.panel != before.panel || now.app != before.app ||
        now.accentColor != before.accentColor) {
        m_sheetPaletteTargets.removeAll(nullptr);
        for (const QPointer<QObject> &target : std::as_const(m_sheetPaletteTargets))
            if (target)
                applySheetPaletteTo(target);
    }
}

QColor Theme::red() const
{
    return Store::red();
}

// Made from text(), which varies with the scheme alone, so schemeChanged is enough to notify; the
// divider and the field colours work the same way.
QColor Theme::tertiaryText() const { return withAlpha(text(), 0.3f); }

QColor Theme::blue() const { return QColor::fromRgbF(0.0f, 0.48f, 1.0f); }
QColor Theme::selection() const
{
    return dark() ? QColor::fromRgbF(1, 1, 1, 0.18f) : QColor::fromRgbF(0, 0, 0, 0.07f);
}

QColor Theme::effortTint(const QString &effort) const { return ::effortTint(Config::CCEffort::fromRawValue(effort)); }

QColor Theme::macLinkColor(int status) const
{
    switch (status) {
    case MacLinkStatus::online: return green();
    case MacLinkStatus::offline: return orange();
    default: break;
    }
    // The 0.35 takes the place of the secondary text's 0.72; the two are not multiplied to about
    // 0.25.
    return withAlpha(secondaryText(), 0.35f);
}

QColor Theme::divider() const { return withAlpha(text(), 0.1f); }

// Follows the panel, which a design can change without a new scheme, so it notifies with
// colorsChanged.
QColor Theme::material() const { return withAlpha(panel(), 0.9f); }

// Also one of textSurfaces() and the window role in setPaletteRoles, so another value here can
// shift the legible text colours too.
QColor Theme::sheetBackground() const { return dark() ? QColor(0x1e, 0x1e, 0x20) : QColor(0xf5, 0xf5, 0xf7); }

QColor Theme::controlFill() const { return dark() ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xe5, 0xe5, 0xea); }

QColor Theme::fieldBackground() const { return withAlpha(text(), 0.06f); }

QColor Theme::fieldBorderHover() const { return withAlpha(text(), 0.25f); }

// The accent, light enough that selected text keeps the text colour in both designs.
QColor Theme::textSelection() const { return withAlpha(accentColor(), 0.35f); }

QColor Theme::popupBackground() const { return dark() ? QColor(0x2c, 0x2c, 0x2e) : QColor(Qt::white); }

QColor Theme::switchTrackOff() const { return dark() ? QColor(0x48, 0x48, 0x4a) : QColor(0xd1, 0xd1, 0xd6); }

QColor Theme::focusRing() const { return withAlpha(accentColor(), 0.75f); }

QFont Theme::textStyle(int pixelSize, int weight)
{
    QFont f(QStringLiteral("sans-serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// A text style's family and size only, with the given weight and slant (as a
// font made in QML from the style's family and pixel size would be).
static QFont styleVariant(const QFont &style, QFont::Weight weight, bool italic)
{
    // The style must be sized in pixels, as textStyle does, because pixelSize() gives -1 for a
    // font sized in points. From footnote(), 10 px normal, footnoteDemiBold() gets 10 px
    // semi-bold.
    QFont f(style.family());
    f.setPixelSize(style.pixelSize());
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

QFont Theme::captionBold() const { return styleVariant(caption(), QFont::Bold, false); }

QFont Theme::captionItalic() const { return styleVariant(caption(), QFont::Normal, true); }

QFont Theme::footnoteDemiBold() const { return styleVariant(footnote(), QFont::DemiBold, false); }

QFont Theme::monoStyle(int pixelSize)
{
    QFont f(QStringLiteral("monospace"));
    // The hint and the fixed pitch steer font matching to a fixed-width face if the family name
    // finds none.
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(pixelSize);
    return f;
}

QFont Theme::bodyMono() const
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Replaces the system font's own size with the body's 13 px, so that both line up.
    f.setPixelSize(body().pixelSize());
    return f;
}

// The leading :: picks the free function; without it the method would call itself forever.
QColor Theme::senderColor(const QString &name) const { return ::senderColor(name); }

QString Theme::avatarInitials(const QString &name) const { return ::avatarInitials(name); }

void Theme::applyPalette(QObject *target)
{
    if (!target)
        return;
    // Entries of destroyed targets read as null and are cleared here, so the list does not grow
    // with windows that come and go.
    m_paletteTargets.removeAll(nullptr);
    // A repeated call adds no second entry but still sets the palette again, which reaches popups
    // created since.
    if (!m_paletteTargets.contains(target))
        m_paletteTargets.append(target);
    applyPaletteTo(target);
}

void Theme::applyPaletteTo(QObject *target) const
{
    setPaletteRoles(target);
    // Popups (dialogs, menus) and their own controls (a dialog's title, its
    // button box and buttons) do not pick up a later change of the window's
    // palette: each is set.
    const bool isPopup = target->inherits("QQuickPopup");
    // Lists the whole tree below the target as it is now. Under a window only popups and what they
    // hold are set one by one; other controls inherit the window's palette.
    const auto children = target->findChildren<QObject *>();
    for (QObject *child : children) {
        if (isPopup) {
            setPaletteRoles(child);
        } else if (child->inherits("QQuickPopup")) {
            // Qt's own file dialog marks its current row by a tint of the light
            // role, not by the accent: its highlighted text is the plain text colour.
            const bool onLight = child->inherits("QQuickFileDialogImpl");
            setPaletteRoles(child, onLight);
            const auto inner = child->findChildren<QObject *>();
            for (QObject *control : inner)
                setPaletteRoles(control, onLight);
        }
        // Qt's own file dialog draws its path bar on a plain white rectangle that
        // follows no palette (light text on white in the dark design): it takes
        // the base colour.
        if (child->inherits("QQuickFolderBreadcrumbBar"))
            if (auto *background = child->property("background").value<QObject *>())
                background->setProperty("color", paletteBase(dark()));
    }
}

void Theme::applySheetPalette(QObject *sheet)
{
    if (!sheet)
        return;
    m_sheetPaletteTargets.removeAll(nullptr);
    if (!m_sheetPaletteTargets.contains(sheet))
        m_sheetPaletteTargets.append(sheet);
    applySheetPaletteTo(sheet);
}

void Theme::applySheetPaletteTo(QObject *target) const
{
    const int index = target->metaObject()->indexOfProperty("palette");
    if (index < 0)
        return;
    QObject *palette = target->metaObject()->property(index).read(target).value<QObject *>();
    if (!palette)
        return;
    // Roles not listed, such as link, keep their values. Here dark carries the accent and button
    // the translucent selection fill, where setPaletteRoles uses greys for both.
    const std::pair<const char *, QColor> roles[] = {
        {"window", panel()},
        {"windowText", text()},
        {"base", appBackground()},
        {"text", text()},
        {"placeholderText", secondaryText()},
        {"button", selection()},
        {"buttonText", text()},
        {"mid", secondaryText()},
        {"dark", accentColor()},
        {"brightText", Qt::white},
        {"highlight", accentColor()},
        {"highlightedText", Qt::white},
    };
    for (const auto &[role, color] : roles)
        palette->setProperty(role, color);
}

void Theme::setPaletteRoles(QObject *target, bool onLight) const
{
    // Runs for every object under a popup, also those that are no controls, so a missing palette
    // is normal and no error.
    const int index = target->metaObject()->indexOfProperty("palette");
    if (index < 0)
        return;
    QObject *palette = target->metaObject()->property(index).read(target).value<QObject *>();
    if (!palette)
        return;
    const bool isDark = dark();
    const QColor window = sheetBackground();
    // The same colour goes to the file dialog's path bar, so the bar matches the fields and lists.
    const QColor base = paletteBase(isDark);
    const QColor textColor = isDark ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1d, 0x1d, 0x1f);
    const QColor button = isDark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xe8, 0xe8, 0xed);
    const QColor mid = isDark ? QColor(0x48, 0x48, 0x4a) : QColor(0xc7, 0xc7, 0xcc);
    const QColor placeholder = isDark ? QColor(0x8e, 0x8e, 0x93) : QColor(0x8e, 0x8e, 0x93);
    // With onLight the highlighted row lies on the light role, which is base: in the light scheme
    // that is white, where white text would vanish, so the dark text colour is used.
    const std::pair<const char *, QColor> roles[] = {
        {"window", window},       {"windowText", textColor}, {"base", base},
        {"alternateBase", window}, {"text", textColor},      {"button", button},
        {"buttonText", textColor}, {"brightText", Qt::white}, {"highlight", accentColor()},
        {"highlightedText", onLight ? textColor : QColor(Qt::white)}, {"mid", mid},      {"midlight", button},
        {"dark", mid},            {"light", base},           {"shadow", Qt::black},
        {"placeholderText", placeholder}, {"toolTipBase", base}, {"toolTipText", textColor},
        {"link", accentColor()},
    };
    // Role names must match the palette's properties exactly: setProperty turns an unknown name
    // into a dynamic property, and no colour changes.
    for (const auto &[role, color] : roles)
        palette->setProperty(role, color);
}
