/*
 * Keeps one process-wide renderer pointer without owning it; null until one is set.
 */
#include "SiteThumbnails.h"

namespace {
SiteThumbnailRenderer *&renderer()
{
    static SiteThumbnailRenderer *r = nullptr;
    return r;
}
} // namespace

void SiteThumbnailRenderer::setShared(SiteThumbnailRenderer *r) { renderer() = r; }
SiteThumbnailRenderer *SiteThumbnailRenderer::shared() { return renderer(); }
