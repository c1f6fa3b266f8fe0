// The link detector and the app's own link reader: every link found lies inside
// the text, in order, without overlap, and is a valid http or https URL.
#include "FuzzSupport.h"

#include "LinkRouter.h"
#include "util/Links.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    const QString text = fuzzText(data, size);
    const QList<WebLink> links = webLinks(text);
    qsizetype end = 0;
    for (const WebLink &l : links) {
        FUZZ_CHECK(l.start >= end);
        FUZZ_CHECK(l.length > 0);
        FUZZ_CHECK(l.start + l.length <= text.size());
        FUZZ_CHECK(l.url.isValid());
        FUZZ_CHECK(l.url.scheme() == u"http" || l.url.scheme() == u"https");
        end = l.start + l.length;
        (void)prettyLink(text.mid(l.start, l.length));
    }
    FUZZ_CHECK(LinkDetector::shared().find(text) == links);
    (void)displayNormalizedLinks(text);

    const LinkRouter::Link link = LinkRouter::parse(text);
    if (link.kind == LinkRouter::Kind::Join)
        FUZZ_CHECK(text.startsWith(QLatin1String("velloran://join")));
    if (link.kind == LinkRouter::Kind::User || link.kind == LinkRouter::Kind::Copy)
        FUZZ_CHECK(text.startsWith(QLatin1String("velloran://")));
    return 0;
}
