// The effort hotkeys of an agent session: l, m, h, e and x pressed with no
// modifier while no text input has the focus set the conversation's effort.
// While a sheet, editor, dialog or menu is open over the window, a letter is
// never an effort change: it belongs to what is open (an editor still loading,
// a field about to take the focus).
// One filter per screen, on the application object while the screen shows.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QKeyEvent;
class QWindow;
class Store;

class EffortKeyFilter : public QObject {
    Q_OBJECT
public:
    // `isSession` is asked on each press (a conversation can become a session).
    EffortKeyFilter(Store *store, qint64 chatId, std::function<bool()> isSession, QObject *parent = nullptr);
    ~EffortKeyFilter() override;

    void install();
    void remove();
    bool installed() const { return m_installed; }

    // The effort a press asks for, or none when it passes on.
    static std::optional<QString> effortFor(const QKeyEvent &event, bool session, bool textFocused);
    // Whether the focus object takes text.
    static bool textInputFocused(QObject *focus);
    // Whether a popup (sheet, editor, dialog, menu) is open in `window` or holds its focus.
    static bool popupOpen(QWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<Store> m_store;
    qint64 m_chatId = 0;
    std::function<bool()> m_isSession;
    bool m_installed = false;
};
