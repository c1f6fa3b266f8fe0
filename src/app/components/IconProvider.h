// "image://icon/<name>?color=<colour>": the app's SVG icons, drawn at the
// requested size and tinted with the colour (the logo keeps its own colours).
// An unknown name or a broken file gives a transparent image of that size.
#pragma once

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>

class IconProvider : public QQuickImageProvider {
public:
    IconProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The same drawing, for C++ callers and tests.
    static QImage render(const QString &name, const QSize &size, const QColor &tint = QColor());
    // Whether the name map knows the name.
    static bool hasIcon(const QString &name);

    static constexpr int defaultSize = 20;
};
