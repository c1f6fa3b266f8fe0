// What a bubble does when it is clicked: its link handler (the app's user and
// copy links, web links to the browser), copying its text, and the run badge's
// send now and cancel. A QML singleton over the Store.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqml.h>

#include <optional>

class Store;

namespace BubbleLinks {

enum class Kind { User, Copy, Other };
struct Link {
    Kind kind = Kind::Other;
    QString value;  // User: the last path component; Copy: the decoded text
};
// Reads a link as written: scheme and host compared exactly; a copy link's
// segments each decoded once as strict UTF-8, the undecoded text when that fails.
Link parse(const QString &href);
// The URL `visit` opens: a "mailto:" link unchanged; otherwise "https://" put in
// front unless it starts with http:// or https:// (any case), then parsed
// strictly; none unless an http or https URL with a host results.
std::optional<QUrl> visitTarget(const QString &href);

}  // namespace BubbleLinks

class BubbleActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit BubbleActions(QObject *parent = nullptr);

    // The bubble's link handler; true when the link was handled, false when discarded.
    Q_INVOKABLE bool handleLink(const QString &href);
    // Opens a web link in the browser (see BubbleLinks::visitTarget).
    Q_INVOKABLE void visit(const QString &href);
    // The click on a plain bubble: copies its text with the toast "Copié".
    Q_INVOKABLE void copyMessage(bool pending, bool hasCopyableText, const QString &text);
    // The menu's "Copy": the text without a toast.
    Q_INVOKABLE void copyText(const QString &text);
    // The run badge of a queued prompt.
    Q_INVOKABLE void sendNow(qint64 chatId, qint64 messageId);
    Q_INVOKABLE void cancelQueued(qint64 chatId, qint64 messageId);

private:
    static Store *store();
};
