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
//   "frames"     "probe frames {json}": frames drawn ("count"), over 33 ms ("over33"),
//                the longest ("maxMs"), the longest outside a resynchronisation
//                ("maxOutsideMs"), those over 100 ms outside one ("over100Outside"),
//                and the first of those as [ms since 1970, ms] pairs ("slow")
// Unasked, it prints "probe ready" once the link is up and the list holds
// conversations. A frame lasts from the window's update request to its swap.
// A resynchronisation lasts from the link coming up to the list's rows settling,
// and 3 s after. Otherwise nothing is installed.
#pragma once

class QQuickWindow;
class Store;

void installWindowProbe(QQuickWindow *window, Store *store);
