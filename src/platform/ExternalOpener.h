// The one way a link leaves the app for the system: every screen hands http,
// https and mailto links to the shared opener; any other scheme is refused.
// The Linux implementation is DesktopOpener; tests install a recorder.
#pragma once

#include <QUrl>

#include <memory>

class ExternalOpener {
public:
    virtual ~ExternalOpener() = default;

    // Opens the link with the system; false when it was refused or nothing opened it.
    virtual bool open(const QUrl &url) = 0;

    // Whether the link may leave the app: a valid http or https URL with a host,
    // or a mailto URL.
    static bool isAllowed(const QUrl &url);

    // The opener in force. Without one set, a DesktopOpener is made on first use.
    static void setShared(std::shared_ptr<ExternalOpener> opener);
    static ExternalOpener *shared();
};
