/*
 * Serves a fixed set of test pages for a page preview, and a generated picture in place of a
 * screenshot of a site. The pages are finished HTML strings, put into a map on first use and
 * looked up by file name; the logo, the sign-in challenge and the report address are answered
 * before that lookup. Pages link to each other and to these names by relative addresses, so they
 * must stay under one common path. The capture route shares no data with the pages: it makes its
 * image from the request target alone.
 */
#include "modules/PreviewSite.h"

#include "core/Router.h"
#include "core/Service.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QUrl>

namespace localserver {

namespace {

// The parts are joined as they are, with no escaping, so callers must pass finished markup. An
// empty title still gives a title element, as "untitled.html" uses.
QByteArray page(const QByteArray &title, const QByteArray &body, const QByteArray &style = {})
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title><style>body{margin:0;"
           "font:16px sans-serif}" + style + "</style></head><body>" + body + "</body></html>";
}

// Every element of p1 sits at a fixed point of a 1440 × 900 viewport.
QByteArray p1()
{
    // Positions and odd spacing are part of the data. The first "Acheter" button has its centre at
    // 620 + 100, 420 + 30, which is 720, 450, the middle of the viewport. The second has the same
    // text and differs in class and place, and only one of the two logos has an alt text. Tidying
    // the spaces in the class list or the line breaks in "Buy now" changes what a script reading
    // the page gets.
    return page("P1",
                "<a id=\"next\" class=\"nav link\" href=\"p2.html\" style=\"position:absolute;left:40px;top:40px;"
                "width:120px;height:30px;display:block\">Page 2</a>"
                "<button class=\"  btn primary   large \" style=\"position:absolute;left:620px;top:420px;"
                "width:200px;height:60px\">Acheter</button>"
                "<button class=\"btn primary small\" style=\"position:absolute;left:40px;top:430px;width:100px;"
                "height:40px\">Acheter</button>"
                "<img class=\"logo\" src=\"logo.png\" style=\"position:absolute;left:1256px;top:70px;width:80px;"
                "height:40px\">"
                "<img class=\"logo\" alt=\"Logo\" src=\"logo.png\" style=\"position:absolute;left:1100px;top:70px;"
                "width:80px;height:40px\">"
                "<div id=\"main\" class=\"card wide\" style=\"position:absolute;left:300px;top:600px;width:150px;"
                "height:60px;background:#eef\">Buy\n\n  now</div>"
                "<svg style=\"position:absolute;left:500px;top:600px\" width=\"60\" height=\"60\">"
                "<circle class=\"dot\" cx=\"30\" cy=\"30\" r=\"25\" fill=\"#4a4\"/></svg>"
                "<div aria-label=\"Fermer le panneau\" style=\"position:absolute;left:1280px;top:280px;width:40px;"
                "height:40px;background:#ccc\"></div>"
                "<input value=\"42 rue Lafayette\" style=\"position:absolute;left:800px;top:600px;width:200px\">"
                "<p style=\"position:absolute;left:40px;top:760px;width:1000px;margin:0\">"
                "Cette boutique vend des objets choisis avec soin pour la maison, le jardin et les amis fideles.</p>");
}

// The key is the file name in the address. The map is built once and not changed afterwards, so an
// iterator into it stays valid while a request is answered.
const QHash<QString, QByteArray> &pages()
{
    // In "asks.html", "left" counts the three answers that arrive later: login, notify and geo.
    // The dialogs block, so theirs are in the list already. Another delayed ask needs a higher
    // count, or the report leaves too early. In "hostile.html" the script gives the target an id
    // of 307 characters, with a line break and a control character. The clicks it sends itself
    // have isTrusted false, so its own listener drops them and the relay cannot loop. Doubled
    // backslashes leave an escape to the page's script; single ones are resolved here.
    static const QHash<QString, QByteArray> all{
        {QStringLiteral("p1.html"), p1()},
        {QStringLiteral("p2.html"),
         page("P2", "<h1>Page 2</h1><a id=\"back\" href=\"p1.html\">Page 1</a>")},
        {QStringLiteral("untitled.html"), page("", "<p>Sans titre</p>")},
        {QStringLiteral("long.html"),
         page("Long", "<div style=\"height:3000px;background:linear-gradient(#fff,#ccd)\">Long</div>")},
        {QStringLiteral("viewport.html"),
         page("Viewport",
              "<div id=\"size\" style=\"font-size:48px;padding:40px\"></div>"
              "<a id=\"next\" href=\"p2.html\" style=\"position:absolute;left:40px;top:200px;font-size:32px\">"
              "Page 2</a>"
              "<script>function show(){document.getElementById('size').textContent="
              "innerWidth+'\\u00d7'+innerHeight}show();addEventListener('load',show);"
              "addEventListener('resize',show)</script>")},
        {QStringLiteral("forge.html"),
         page("Forge",
              "<button id=\"forge\" style=\"position:absolute;left:100px;top:100px;width:200px;height:60px\">"
              "Forge</button>"
              // Ahead of every other listener, as a hostile page script could be.
              "<script>window.addEventListener('click',function(e){if(e.target.id!=='forge')return;"
              "e.preventDefault();e.stopPropagation();"
              "var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.vl;"
              "if(h)h.postMessage({type:'pin',"
              "id:\"x');document.title='pwned';('\",x:0.1,y:0.1,sel:'forged',snippet:'',"
              "url:location.href})},true)</script>")},
        // A page that works against the preview: clicks of its own on a target whose
        // id is long and spans lines, a try at switching the preview's mode, and a
        // link of a scheme no browser knows. Fixed points of a 1440 × 900 viewport.
        {QStringLiteral("hostile.html"),
         page("Hostile",
              "<button id=\"relay\" style=\"position:absolute;left:100px;top:100px;width:200px;height:60px\">"
              "Relay</button>"
              "<button id=\"arm\" style=\"position:absolute;left:500px;top:100px;width:200px;height:60px\">"
              "Arm</button>"
              "<a id=\"custom\" href=\"vltest-scheme:open-me\" style=\"position:absolute;left:900px;top:100px;"
              "width:200px;height:60px;display:block\">Custom</a>"
              "<a id=\"next\" href=\"p2.html\" style=\"position:absolute;left:900px;top:300px;width:200px;"
              "height:60px;display:block\">Page 2</a>"
              "<div id=\"target\" style=\"position:absolute;left:100px;top:300px;width:300px;height:80px\">"
              "Line one\nsecond line</div>"
              "<script>var t=document.getElementById('target');"
              "t.id='x\\nline\\u0001'+'y'.repeat(300);"
              "window.addEventListener('click',function(e){if(!e.isTrusted)return;"
              "if(e.target.id==='relay')for(var i=0;i<3;i++)"
              "t.dispatchEvent(new MouseEvent('click',{bubbles:true,cancelable:true,clientX:150,clientY:320}));"
              "if(e.target.id==='arm'&&window.__vlSetMode)window.__vlSetMode(true)},true)</script>")},
        // A page that asks its visitor everything at once while it loads: dialogs,
        // a sign-in (its frame answers 401), permissions and a download. Once each
        // ask has its answer it reports them all: "asked?<answers>".
        {QStringLiteral("asks.html"),
         page("Asks",
              "<h1>Asks</h1><iframe id=\"login\" src=\"ask-login\"></iframe>"
              "<script>var r=[],left=3;"
              "function done(k,v){r.push(k+':'+v);if(--left===0)new Image().src='asked?'+encodeURIComponent(r.join('|'))}"
              "r.push('alert:'+(alert('Hello'),'back'));"
              "r.push('confirm:'+confirm('Sure?'));"
              "r.push('prompt:'+prompt('Name?','x'));"
              "document.getElementById('login').onload=function(){done('login','loaded')};"
              "Notification.requestPermission().then(function(p){done('notify',p)});"
              "navigator.geolocation.getCurrentPosition(function(){done('geo','granted')},"
              "function(e){done('geo','refused')});"
              "var a=document.createElement('a');a.href='logo.png';a.download='logo.png';"
              "document.body.appendChild(a);a.click();</script>")},
    };
    return all;
}

// A 2 × 2 PNG for the logo images.
const QByteArray kLogo = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGMwTjsDRAwQCgAktgWVJrpF5QAAAABJRU5ErkJggg==");

} // namespace

void installPreviewSite(Router &r)
{
    r.add("GET", QStringLiteral("preview-site/*"), [](Ctx &c) {
        const QString name = c.params.value(0);
        HttpResponse resp;
        // The special names come before the page lookup because they need another type or status
        // than an HTML page.
        if (name == QLatin1String("logo.png")) {
            resp.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
            resp.body = kLogo;
            return resp;
        }
        if (name == QLatin1String("ask-login")) {
            // The Basic challenge is what makes a browser ask for a name and password; "asks.html"
            // loads this address in its frame. The header goes on the error because resp is lost
            // when it is thrown. Credentials are not looked at, so a repeated request gets 401
            // again.
            HttpError e(401, QStringLiteral("sign in first"));
            e.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"preview\"")));
            throw e;
        }
        // Where "asks.html" sends its report, as an image request with the answers in the query.
        // The handler does not read them itself, and 204 says that there is no body.
        if (name == QLatin1String("asked")) {
            resp.status = 204;
            return resp;
        }
        // Searching with an iterator tells an unknown name from a page and avoids a second lookup
        // for the body.
        const auto it = pages().constFind(name);
        if (it == pages().constEnd())
            throw HttpError(404, QStringLiteral("not found"));
        resp.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
        resp.body = *it;
        return resp;
    });
}

// Draws a plain picture that carries the address of the requested site, so each capture can be
// told from the others without loading the site.
void installCaptureStandIn(Router &r)
{
    r.add("GET", QStringLiteral("capture/**"), [](Ctx &c) {
        // The raw target keeps the site URL's encoding ("%2F"); the decoded path does not.
        QByteArray target = c.req.target;
        // Only a raw "?" starts the query; an encoded one belongs to the site's address.
        // "/capture/shop%2Fa%3Fb?w=1" is cut to "/capture/shop%2Fa%3Fb", and the site becomes
        // "shop/a?b".
        const qsizetype query = target.indexOf('?');
        if (query >= 0)
            target.truncate(query);
        const QByteArray prefix("/capture/");
        // The prefix alone names no site, so it gets 404 instead of an empty picture.
        if (!target.startsWith(prefix) || target.size() == prefix.size())
            throw HttpError(404, QStringLiteral("not found"));
        // Decoding has to come after the query is cut, or a "%3F" in the site's address would turn
        // into "?" and shorten it.
        const QString site = QUrl::fromPercentEncoding(target.mid(prefix.size()));
        QImage image(1280, 800, QImage::Format_RGB32);
        image.fill(QColor(0x2b, 0x5d, 0x8c));
        // Saved as a text entry inside the PNG, so a reader can get the site from the file without
        // reading pixels. It must be set before the image is saved.
        image.setText(QStringLiteral("site"), site);
        // Without a GUI application there are no fonts to draw with; the picture is then a single
        // colour, and the text entry is what still names the site.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QPainter p(&image);
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setPixelSize(48);
            p.setFont(f);
            // Word wrap spreads a long text over several lines, centred in the image.
            p.drawText(image.rect(), Qt::AlignCenter | Qt::TextWordWrap, site);
        }
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        HttpResponse resp;
        resp.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
        resp.body = buffer.data();
        return resp;
    });
}

} // namespace localserver
