// The browser sign-in on the Linux desktop: the page opens in the default browser
// (QDesktopServices, its website data shared), and the site's redirect to
// "velloran://…" comes back as an outside URL that the app offers to
// offerCallback() before any other handling. The system browser reports no
// cancel, so a sign-in also ends by cancel() or, as cancelled, after 10 minutes.
#pragma once

#include "platform/WebAuthSession.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class DesktopWebAuthSession : public QObject, public WebAuthSession {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kWaitLimit{10 * 60 * 1000};

    explicit DesktopWebAuthSession(QObject *parent = nullptr);
    ~DesktopWebAuthSession() override;

    QCoro::Task<QUrl> start(QUrl page, QString scheme) override;
    void cancel() override;

    // An outside URL: true when it completed the pending sign-in (then it goes
    // nowhere else); false when none is pending or the URL is of another scheme.
    bool offerCallback(const QUrl &url);
    bool isPending() const { return m_pending != nullptr; }

private:
    struct Pending;
    void finish(std::shared_ptr<Pending> p);
    std::shared_ptr<Pending> m_pending;
};
