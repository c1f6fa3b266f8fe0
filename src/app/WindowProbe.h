// A probe for the long run of the real window (velloran-soak --app). Under
// VELLORAN_TEST_WINDOW_PROBE=1 the app reads commands on its standard input and
// answers on its standard output, one line each, every answer starting "probe ":
//   "open CHAT"  opens conversation CHAT as a click in the list would;
//                answered "probe opened CHAT"
//   "rows"       the rows of the shown timeline: "probe rows {json}" with the open
//                conversation ("chat"), the view's row count ("count") and its
//                message rows ("rows": [{"id", "text", "edited", "pending"}])
//   "state"      "probe state {json}": link up ("ws"), conversations held ("chats"),
//                a resynchronisation in progress ("resyncing")
//   "grab FILE"  saves what the window shows to FILE (a PNG); answered "probe grabbed"
//   "frames"     "probe frames {json}": frames drawn ("count"), over 33 ms ("over33"),
//                the longest ("maxMs"), those outside a resynchronisation ("outside"),
//                the longest of them ("maxOutsideMs"), those of them over 100 ms
//                ("over100Outside") and the first of these as [ms since 1970, ms]
//                pairs ("slow"); and how late a 20 ms timer of the event loop came at
//                most ("stallMaxMs"), at most outside a resynchronisation
//                ("stallMaxOutsideMs"), how often over 100 ms there ("stallsOutside")
//                and the first of these as [ms since 1970 at its end, ms] pairs ("stalls")
// Unasked, it prints "probe ready" once the link is up and the list holds
// conversations. A frame lasts from the first update request after the last
// synchronisation to the swap of the frame synchronised next.
// A resynchronisation is taken as the 10 s after the link comes up: the bootstrap
// read and applied, the open history read again. Otherwise nothing is installed.
#pragma once

class QQuickWindow;
class Store;

void installWindowProbe(QQuickWindow *window, Store *store);
