/*
 * Restores a window's stored rectangle and later writes its changes back to the settings.
 * restoreAndShow() reads the rectangle, passes it through fitted(), applies it, shows the window
 * and then connects the change signals. From there changed() delays the write until the window
 * rests, and save() picks what to store by the window's visibility.
 */
#include "WindowPlacement.h"

#include "util/Defaults.h"
#include "util/FitRect.h"
#include "util/Timing.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVariantList>
#include <QWindow>

#include <algorithm>

namespace {

const QString kFrame = QStringLiteral("windowFrame");
const QString kMaximized = QStringLiteral("windowMaximized");
// How long the window rests after a change before its frame is written: a drag or
// a maximisation moves it many times, and its state may follow its new frame.
constexpr Timing::ms kRest{400};

std::optional<QRect> keptFrame()
{
    const QVariantList v = Defaults::standard().value(kFrame).toList();
    // An absent value turns into an empty list, so it ends here too.
    if (v.size() != 4)
        return std::nullopt;
    int n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = v[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return QRect(n[0], n[1], n[2], n[3]);
}

qint64 area(const QRect &r)
{
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

} // namespace

WindowPlacement::WindowPlacement(QObject *parent) : QObject(parent) {}

std::optional<QRect> WindowPlacement::fitted(const QRect &kept, const QList<QRect> &workAreas, const QSize &minimum)
{
    if (kept.width() <= 0 || kept.height() <= 0 || workAreas.isEmpty())
        return std::nullopt;
    const QRect *best = nullptr;
    // The strict comparison leaves a tie with the earlier area. A frame 1000 wide at x 1500 covers
    // 420 columns of a screen ending at 1919 and 580 of its right neighbour, so at equal heights
    // the neighbour wins.
    for (const QRect &a : workAreas)
        if (area(a & kept) > 0 && (!best || area(a & kept) > area(*best & kept)))
            best = &a;
    const QRect screen = best ? *best : workAreas.first();
    // The minimum is applied last and so beats the screen: a width of 2500 on a 1920 screen
    // becomes 1920, but with a minimum of 800 on a 700 screen it becomes 800.
    const QSize size(std::max(std::min(kept.width(), screen.width()), minimum.width()),
                     std::max(std::min(kept.height(), screen.height()), minimum.height()));
    QRect out(best ? kept.topLeft() : QPoint(), size);
    if (!best)
        out.moveCenter(screen.center());
    // A frame larger than the work area (its minimum) keeps its top left there.
    return FitRect::keptInside(out, screen);
}

void WindowPlacement::restoreAndShow(QWindow *window)
{
    m_window = window;
    if (!window)
        return;
    if (const auto kept = keptFrame()) {
        // fitted() falls back to the first area, so the primary screen has to lead this list.
        QList<QRect> areas;
        if (QScreen *primary = QGuiApplication::primaryScreen())
            areas << primary->availableGeometry();
        for (QScreen *s : QGuiApplication::screens())
            if (s != QGuiApplication::primaryScreen())
                areas << s->availableGeometry();
        if (const auto frame = fitted(*kept, areas, window->minimumSize()))
            window->setGeometry(*frame);
    }
    if (Defaults::standard().boolean(kMaximized))
        window->showMaximized();
    else
        window->show();
    // Connected after the window is placed and shown, so signals emitted during those calls
    // schedule no write.
    for (const auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, signal, this, &WindowPlacement::changed);
    connect(window, &QWindow::visibilityChanged, this, &WindowPlacement::changed);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &WindowPlacement::save);
}

void WindowPlacement::changed()
{
    // Each change outdates the timers before it. With changes at 0, 100 and 200 ms, the timers at
    // 400 and 500 find a newer count and do nothing, and the one at 600 saves.
    const quint64 change = ++m_changes;
    Timing::instance().singleShot(kRest, this, [this, change] {
        if (change == m_changes)
            save();
    });
}

void WindowPlacement::save()
{
    if (!m_window || !m_window->isVisible())
        return;
    Defaults &d = Defaults::standard();
    switch (m_window->visibility()) {
    case QWindow::Windowed: {
        const QRect g = m_window->geometry();
        const QVariantList frame{g.x(), g.y(), g.width(), g.height()};
        if (d.value(kFrame).toList() != frame)
            d.setValue(kFrame, frame);
        if (d.boolean(kMaximized))
            d.setValue(kMaximized, false);
        break;
    }
    // The stored frame is left alone here, so it still holds the size to return to from maximised.
    case QWindow::Maximized:
        if (!d.boolean(kMaximized))
            d.setValue(kMaximized, true);
        break;
    default:  // minimised, full screen: the frame to come back to stays as it was
        break;
    }
}
