/*
 * Aborts on broken invariants, checks and flattens rich text, and sets up the Qt application
 * object the fuzz targets run under. The two markup functions are separate single passes over a
 * string and share no state. The checker decides whether text is well formed; the flattener trusts
 * that verdict, so run the checker first.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

void fuzzFail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "fuzz invariant broken: %s (%s:%d)\n", what, file, line);
    // abort() need not flush stdio, so the message is pushed out before it.
    std::fflush(stderr);
    std::abort();
}

namespace {

// Closing tags are entries of their own: each tag is matched alone, and pairing or nesting is not
// checked.
const char *const kTags[] = {"b", "/b", "i", "/i", "s", "/s", "tt", "/tt", "code", "/code",
                             "br", "span", "/span", "a", "/a"};
const char *const kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;"};

// Returns false every time, so a check can record its reason and leave in one statement; `why` may
// be null.
bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

bool isOwnMarkup(const QString &html, QString *why)
{
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const QChar c = html[i];
        if (c == u'>' || c == u'"')
            return fail(why, QStringLiteral("bare %1 at %2").arg(c).arg(i));
        if (c == u'&') {
            bool known = false;
            for (const char *e : kEntities)
                if (QStringView(html).mid(i).startsWith(QLatin1String(e))) {
                    // Skips the whole entity, so its letters and ";" are not examined again.
                    i += qsizetype(qstrlen(e));
                    known = true;
                    break;
                }
            if (!known)
                return fail(why, QStringLiteral("bare & at %1").arg(i));
            continue;
        }
        if (c != u'<') {
            ++i;
            continue;
        }
        // A tag: its name, then name="value" pairs, then ">".
        qsizetype j = i + 1;
        while (j < n && (html[j].isLetter() || html[j] == u'/'))
            ++j;
        const QString name = html.mid(i + 1, j - i - 1);
        bool known = false;
        for (const char *t : kTags)
            known = known || name == QLatin1String(t);
        if (!known)
            return fail(why, QStringLiteral("unknown tag <%1 at %2").arg(name).arg(i));
        // Each round takes one attribute. For <a href="x"> at 0, j goes from the space at 2 to "="
        // at 7, the value at 9 and past the closing quote to 11, where ">" must stand.
        while (j < n && html[j] == u' ') {
            ++j;
            while (j < n && (html[j].isLetter() || html[j] == u'-'))
                ++j;
            // The bounds test comes first because both html[j] and html[j + 1] are read.
            if (j + 1 >= n || html[j] != u'=' || html[j + 1] != u'"')
                return fail(why, QStringLiteral("bad attribute in <%1 at %2").arg(name).arg(i));
            j += 2;
            while (j < n && html[j] != u'"') {
                if (html[j] == u'<' || html[j] == u'>')
                    return fail(why, QStringLiteral("%1 inside an attribute at %2").arg(html[j]).arg(j));
                ++j;
            }
            if (j >= n)
                return fail(why, QStringLiteral("open attribute at %1").arg(i));
            ++j;
        }
        if (j >= n || html[j] != u'>')
            return fail(why, QStringLiteral("unclosed <%1 at %2").arg(name).arg(i));
        i = j + 1;
    }
    return true;
}

// Decodes once only: "&amp;lt;" gives "&lt;", not "<".
QString markupText(const QString &html)
{
    QString out;
    qsizetype i = 0;
    while (i < html.size()) {
        if (html[i] == u'<') {
            const qsizetype end = html.indexOf(u'>', i);
            if (QStringView(html).mid(i, end - i + 1) == u"<br>")
                out += u'\n';
            i = end < 0 ? html.size() : end + 1;
        } else if (html[i] == u'&') {
            const qsizetype end = html.indexOf(u';', i);
            const QStringView e = QStringView(html).mid(i, end - i + 1);
            // The last case takes whatever is left as a quote, which holds only for the four
            // entities isOwnMarkup accepts.
            out += e == u"&amp;" ? u'&' : e == u"&lt;" ? u'<' : e == u"&gt;" ? u'>' : u'"';
            i = end < 0 ? html.size() : end + 1;
        } else {
            out += html[i++];
        }
    }
    return out;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Some of the code reads the application's settings paths and name.
    static int fakeArgc = 1;
    // QCoreApplication keeps referring to argc and argv, so these are static and outlive this
    // call.
    static char name[] = "velloran-fuzz";
    static char *fakeArgv[] = {name, nullptr};
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Never deleted here: the object has to last through all the inputs that follow.
        new QCoreApplication(fakeArgc, fakeArgv);
    }
    return 0;
}
