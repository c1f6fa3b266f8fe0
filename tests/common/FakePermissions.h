// A scripted permission backend: the statuses it reports, the calls it got.
// Install it with MacPermissions::shared().setBackend(...).
#pragma once

#include "platform/PermissionBackend.h"
#include "util/Timing.h"

#include <QStringList>

#include <functional>

class FakePermissions : public PermissionBackend {
public:
    Raw mic = Raw::NotDetermined;
    Raw notif = Raw::NotDetermined;
    QStringList calls;
    std::function<void()> onNotifPrompt;
    Raw microphoneStatus() override
    {
        calls << "micStatus";
        return mic;
    }
    QCoro::Task<Raw> notificationStatus() override
    {
        calls << "notifStatus";
        co_return notif;
    }
    QCoro::Task<> requestMicrophone() override
    {
        calls << "askMic";
        mic = Raw::Authorized;
        co_return;
    }
    QCoro::Task<> requestNotifications() override
    {
        using namespace std::chrono_literals;
        calls << "askNotif";
        if (onNotifPrompt)
            onNotifPrompt();
        co_await Timing::instance().sleep(1000ms);  // the prompt stays open a while
        notif = Raw::Denied;
    }
    void openSettings(const QString &url) override { calls << "open " + url; }
};
