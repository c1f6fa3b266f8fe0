/*
 * Keeps the one Store in a QPointer, which reads null once the Store is destroyed, and hands it to
 * QML marked C++-owned so that no engine deletes it.
 */
#include "StoreForeign.h"

#include <QJSEngine>
#include <QPointer>

namespace {
QPointer<Store> &current()
{
    static QPointer<Store> store;
    return store;
}
} // namespace

void StoreForeign::setInstance(Store *store)
{
    current() = store;
    if (store)
        QJSEngine::setObjectOwnership(store, QJSEngine::CppOwnership);
}

Store *StoreForeign::instance()
{
    return current();
}

Store *StoreForeign::create(QQmlEngine *, QJSEngine *)
{
    Store *store = current();
    if (store)
        QJSEngine::setObjectOwnership(store, QJSEngine::CppOwnership);
    return store;
}
