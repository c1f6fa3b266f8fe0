// Stand-ins for the open map services, so the app's map, address lookup and
// address suggestions work on a machine without internet:
//   GET tiles/<z>/<x>/<y>.png        a generated 256 × 256 map tile (cacheable, with an ETag)
//   GET nominatim/search?q=&format=jsonv2&limit=   places of a small list, Nominatim's "jsonv2" shape
//   GET photon/api?q=&limit=         suggestions from the same list, Photon's GeoJSON shape
#pragma once

namespace localserver {

class Router;
void installMapStandIns(Router &router);

} // namespace localserver
