// The add-site form's rules: when "Add" is enabled, and the record it makes.
#pragma once

#include "models/Fleet.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "store/Store.h"

namespace AddSiteForm {

// The name, trimmed of spaces and tabs, is not empty and the URL as typed
// starts with "http://" or "https://" (case-sensitive).
bool canSave(const QString &name, const QString &url);

// A manual site: name and URL trimmed of spaces and tabs; token, server and
// repo as typed, absent when empty.
FleetProject makeProject(const QString &name, const QString &url, const QString &token, const QString &server,
                         const QString &repo);

} // namespace AddSiteForm

// The form's bridge to QML.
class AddSiteFormModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AddSiteForm)
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
public:
    explicit AddSiteFormModel(QObject *parent = nullptr) : QObject(parent) {}
    Store *store() const { return m_store; }
    void setStore(Store *store);

    Q_INVOKABLE bool canSave(const QString &name, const QString &url) const { return AddSiteForm::canSave(name, url); }
    // Adds the site (its first check starts at once); false when the form may not save.
    Q_INVOKABLE bool add(const QString &name, const QString &url, const QString &token, const QString &server,
                         const QString &repo);

Q_SIGNALS:
    void storeChanged();

private:
    Store *m_store = nullptr;
};
