// The static test website of the website preview, under "/preview-site/":
// pages with elements at fixed points, a viewport reporter and a page that
// posts a forged pin message.
#pragma once

namespace localserver {

class Router;
void installPreviewSite(Router &router);

} // namespace localserver
