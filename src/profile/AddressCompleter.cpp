#include "AddressCompleter.h"

#include "models/Blanks.h"

#include <QVariantMap>

AddressCompleter::AddressCompleter(QObject *parent)
    : QObject(parent), m_backend(AddressSearchBackend::make())
{
    // The backend may answer from any thread: the list changes only here, on a
    // later turn of the main loop. Nothing orders a late answer against clear().
    connect(m_backend.get(), &AddressSearchBackend::resultsReady, this,
            [this](const QList<AddressSuggestion> &results) { setSuggestions(results); }, Qt::QueuedConnection);
    connect(m_backend.get(), &AddressSearchBackend::failed, this, [this] { setSuggestions({}); },
            Qt::QueuedConnection);
}

QVariantList AddressCompleter::suggestionsForQml() const
{
    QVariantList out;
    out.reserve(m_suggestions.size());
    for (const AddressSuggestion &s : m_suggestions)
        out.append(QVariantMap{{QStringLiteral("title"), s.title}, {QStringLiteral("subtitle"), s.subtitle}});
    return out;
}

void AddressCompleter::update(const QString &text)
{
    const QString trimmed = trimBlanks(text);
    if (trimmed.isEmpty()) {
        clear();
        return;
    }
    if (trimmed != m_queryFragment) {
        m_queryFragment = trimmed;
        emit queryFragmentChanged();
    }
    m_backend->setQueryFragment(trimmed);
}

void AddressCompleter::clear()
{
    m_backend->cancel();
    setSuggestions({});
}

void AddressCompleter::setSuggestions(const QList<AddressSuggestion> &list)
{
    // Every write notifies, as the list's observers redraw on each.
    m_suggestions = list;
    emit suggestionsChanged();
}
