// The logic of the window's content: the join-code prompt, the sheets, the
// profile sheet, the unread badge, the banner's
// conversation, the link handler, and the two change handlers (a new token
// re-arms the prompt; a newly selected conversation is opened).
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class RootViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(bool codePromptDismissed READ codePromptDismissed WRITE setCodePromptDismissed NOTIFY joinPromptChanged)
    Q_PROPERTY(bool joinPromptShown READ joinPromptShown NOTIFY joinPromptChanged)
    // The modal shown as a sheet: "newChat", "newAIChat" or "" (an image is an overlay).
    Q_PROPERTY(QString sheetKind READ sheetKind NOTIFY sheetKindChanged)
    Q_PROPERTY(bool profileShown READ profileShown NOTIFY profileChanged)
    Q_PROPERTY(QString profileUserName READ profileUserName NOTIFY profileChanged)
    Q_PROPERTY(QString unreadBadge READ unreadBadge NOTIFY unreadBadgeChanged)
    // What the detail area shows: "fleet", "monitor", "chat" or "empty".
    Q_PROPERTY(QString detailMode READ detailMode NOTIFY detailModeChanged)
    // The selected conversation when `chats` holds it (undefined otherwise), and its title.
    Q_PROPERTY(QVariant detailChatId READ detailChatId NOTIFY detailChatIdChanged)
    Q_PROPERTY(QString detailChatTitle READ detailChatTitle NOTIFY detailChatTitleChanged)
    // The signed-in user's name ("?" without one) and picture, for the Profile tab.
    Q_PROPERTY(QString meName READ meName NOTIFY meChanged)
    Q_PROPERTY(QUrl meAvatarUrl READ meAvatarUrl NOTIFY meAvatarUrlChanged)
    // The status dots of the Machines and Monitor tabs.
    Q_PROPERTY(bool fleetDot READ fleetDot NOTIFY dotsChanged)
    Q_PROPERTY(bool monitorDot READ monitorDot NOTIFY dotsChanged)
    // The banner's picture and group look.
    Q_PROPERTY(QUrl bannerAvatarUrl READ bannerAvatarUrl NOTIFY bannerChanged)
    Q_PROPERTY(bool bannerIsGroup READ bannerIsGroup NOTIFY bannerChanged)
    // Set by the main window: its section's screen shows an error of its own (the
    // Profile tab's editor), so the shell's error bar stays hidden. A property here,
    // so the shell reads it without naming the main window's type, which would build
    // every signed-in screen's types for the sign-in window too.
    Q_PROPERTY(bool sectionShowsOwnError MEMBER m_sectionShowsOwnError NOTIFY sectionShowsOwnErrorChanged)

public:
    enum LinkResult { Handled, Discarded, SystemDefault };
    Q_ENUM(LinkResult)

    explicit RootViewModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);

    bool codePromptDismissed() const { return m_codePromptDismissed; }
    void setCodePromptDismissed(bool dismissed);
    bool joinPromptShown() const;
    QString sheetKind() const;
    bool profileShown() const;
    QString profileUserName() const;
    QString unreadBadge() const { return m_unreadBadge; }
    QVariant detailChatId() const { return m_detailChatId ? QVariant(*m_detailChatId) : QVariant(); }
    QString detailChatTitle() const { return m_detailChatTitle; }
    QString detailMode() const { return m_detailMode; }
    QString meName() const;
    QUrl meAvatarUrl() const { return m_meAvatarUrl; }
    bool fleetDot() const { return m_store && m_store->fleetOverallColor().has_value(); }
    bool monitorDot() const { return m_store && m_store->monitorAlertColor().has_value(); }
    QUrl bannerAvatarUrl() const;
    bool bannerIsGroup() const;

    Q_INVOKABLE void dismissProfile();
    Q_INVOKABLE void dismissSheet();
    // The banner was clicked: open its conversation (or the contacts) and remove it.
    Q_INVOKABLE void activateBanner();
    // A link activated anywhere in the window.
    Q_INVOKABLE LinkResult handleLink(const QString &link);

signals:
    void storeChanged();
    void joinPromptChanged();
    void sheetKindChanged();
    void profileChanged();
    void unreadBadgeChanged();
    void detailModeChanged();
    void detailChatIdChanged();
    void detailChatTitleChanged();
    void meChanged();
    void meAvatarUrlChanged();
    void dotsChanged();
    void bannerChanged();
    void sectionShowsOwnErrorChanged();

private:
    void scheduleUnreadBadge();
    void updateUnreadBadge();
    void updateMeAvatarUrl();
    void updateDetailChat();
    const ChatSummary *chatById(qint64 id) const;

    QPointer<Store> m_store;
    bool m_codePromptDismissed = false;
    bool m_sectionShowsOwnError = false;
    bool m_badgePending = false;
    QString m_unreadBadge;
    QUrl m_meAvatarUrl;
    std::optional<qint64> m_detailChatId;
    QString m_detailChatTitle;
    QString m_detailMode = QStringLiteral("empty");
};
