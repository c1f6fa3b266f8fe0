// The main window's size and place, kept across restarts as a desktop app's are:
// its last frame while it was neither maximised nor minimised, and whether it was
// maximised, in the settings ("windowFrame": x, y, width, height; "windowMaximized").
// They are written once the window has rested for a moment after a change, and when
// the app quits. At the next start the window opens there, moved and shrunk as far
// as needed to lie inside a screen's work area; a frame no screen shows any more
// keeps only its size. Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <optional>

class QWindow;

class WindowPlacement : public QObject {
    Q_OBJECT
public:
    explicit WindowPlacement(QObject *parent = nullptr);

    // Gives `window` its kept frame, shows it (maximised when it was left so), then
    // keeps its frame as it changes.
    void restoreAndShow(QWindow *window);

    // Where a kept frame opens on screens with these work areas (the first one the
    // primary screen's): inside the work area it overlaps most, or centred on the
    // primary one when it overlaps none; shrunk to fit, yet not below `minimum`.
    // Nothing when `kept` is no frame.
    static std::optional<QRect> fitted(const QRect &kept, const QList<QRect> &workAreas, const QSize &minimum);

private:
    void changed();
    void save();

    QPointer<QWindow> m_window;
    quint64 m_changes = 0;
};
