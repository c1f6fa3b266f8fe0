// The static test website of the website preview, under "/preview-site/":
// pages with elements at fixed points, a viewport reporter and a page that
// posts a forged pin message.
#pragma once

namespace localserver {

class Router;
void installPreviewSite(Router &router);
// The website-screenshot stand-in: "GET capture/<encoded site URL>?w=…&h=…&cb=…"
// answers a 1280 × 800 PNG naming the decoded site URL.
void installCaptureStandIn(Router &router);

} // namespace localserver
