// The live list of address suggestions behind the profile editor's address
// field: each typed fragment (blanks trimmed) goes to the search backend, and
// its answers replace the list on the main thread.
#pragma once

#include "platform/AddressSearch.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class AddressCompleter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The profile editor makes its own completer.")
    // Each {title, subtitle}, in the backend's order, unbounded.
    Q_PROPERTY(QVariantList suggestions READ suggestionsForQml NOTIFY suggestionsChanged)
    // The last fragment handed to the backend; clear() keeps it.
    Q_PROPERTY(QString queryFragment READ queryFragment NOTIFY queryFragmentChanged)

public:
    explicit AddressCompleter(QObject *parent = nullptr);

    const QList<AddressSuggestion> &suggestions() const { return m_suggestions; }
    QVariantList suggestionsForQml() const;
    QString queryFragment() const { return m_queryFragment; }
    AddressSearchBackend *backend() const { return m_backend.get(); }

    // Queries the fragment, or clears the list when it is blank.
    Q_INVOKABLE void update(const QString &text);
    // Stops the running search and empties the list.
    Q_INVOKABLE void clear();

signals:
    void suggestionsChanged();
    void queryFragmentChanged();

private:
    void setSuggestions(const QList<AddressSuggestion> &list);

    std::unique_ptr<AddressSearchBackend> m_backend;
    QList<AddressSuggestion> m_suggestions;
    QString m_queryFragment;
};
