// Return and Escape for a sheet, dialog or docked panel: a key that no control
// inside took (a text field passes Return on, a multi-line editor keeps it)
// presses the sheet's default button, or reports Escape. It listens on the
// sheet's own item (for a popup, the item that holds its content, header and
// footer), so only keys that arrive inside the sheet count there. An Escape
// that nothing in the window took (the focus in the conversation's compose
// field, or nowhere) closes the topmost shown sheet or panel all the same.
// A sheet or panel keeps the keyboard against late focus requests (FocusGuard).
#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

class SheetKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // A popup (dialog, sheet) or an item.
    Q_PROPERTY(QObject *target READ target WRITE setTarget NOTIFY targetChanged)
    // A button pressed on Return while it is enabled and visible.
    Q_PROPERTY(QObject *defaultButton READ defaultButton WRITE setDefaultButton NOTIFY defaultButtonChanged)
    // Whether Escape is taken (and escapePressed emitted); popups close on Escape themselves.
    Q_PROPERTY(bool handlesEscape READ handlesEscape WRITE setHandlesEscape NOTIFY handlesEscapeChanged)

public:
    explicit SheetKeys(QObject *parent = nullptr);
    ~SheetKeys() override;

    QObject *target() const { return m_target; }
    void setTarget(QObject *target);
    QObject *defaultButton() const { return m_defaultButton; }
    void setDefaultButton(QObject *button);
    bool handlesEscape() const { return m_handlesEscape; }
    void setHandlesEscape(bool on);

    // Presses the default button when it can be pressed; false otherwise.
    Q_INVOKABLE bool pressDefault();

    // Closes the shown sheet or panel of `window` that was shown last (a panel
    // that takes Escape, or a popup that closes on it); false when none shows.
    static bool closeTopmost(QQuickWindow *window);

signals:
    void targetChanged();
    void defaultButtonChanged();
    void handlesEscapeChanged();
    void escapePressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void attach();
    void noteShown();

private:
    QQuickItem *listenedItem() const;
    bool shown() const;
    bool closesOnEscape() const;
    void watchWindow();

    QPointer<QObject> m_target;
    QPointer<QObject> m_defaultButton;
    QPointer<QQuickItem> m_item;
    bool m_handlesEscape = false;
    // When the sheet was last shown, in the order of all sheets' showings.
    quint64 m_shownOrder = 0;
};
