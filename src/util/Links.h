// Web links in message text: links with an http or https scheme and bare
// domains, the latter completed with "http://".
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

struct WebLink {
    qsizetype start = 0;  // UTF-16 index into the text that was searched
    qsizetype length = 0; // UTF-16 length
    QUrl url;
    friend bool operator==(const WebLink &, const WebLink &) = default;
};

// The link finder, made once; linear in the length of the text.
class LinkDetector {
public:
    static const LinkDetector &shared();
    QList<WebLink> find(const QString &text) const;

private:
    LinkDetector();
    void findBareDomains(const QString &text, qsizetype from, qsizetype to, QList<WebLink> &out) const;
    bool isKnownTld(QStringView label) const;
};

// Every http/https link in the text, in text order.
QList<WebLink> webLinks(const QString &text);

// The short display form of one link: "https://" or "http://" and then a
// leading "www." dropped, the rest lower-cased.
QString prettyLink(const QString &link);
// The text with every web link replaced by its short form; nothing else changes.
QString displayNormalizedLinks(const QString &text);
