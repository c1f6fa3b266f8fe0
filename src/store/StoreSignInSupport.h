// Small helpers shared by the sign-in area's files.
#pragma once

#include "api/Api.h"
#include "models/Json.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>

namespace SignIn {

// The user-facing text of a failure: the server's text or "HTTP <status>" for
// ApiError, the decoder's description for a bad body, else the exception's text.
inline QString describe(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const ApiError &x) {
        return x.message();
    } catch (const NetworkError &x) {
        return x.text();
    } catch (const Json::DecodeError &x) {
        return x.message();
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The stored and compared form of a base URL.
inline QString text(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// The conversation list's order: the most recent activity first.
inline bool newerFirst(const ChatSummary &a, const ChatSummary &b)
{
    return a.activityAt() > b.activityAt();
}

// Runs fn on a later turn of the event loop unless context is gone by then.
inline void later(QObject *context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

} // namespace SignIn
