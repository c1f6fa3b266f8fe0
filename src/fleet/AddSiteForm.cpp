/*
 * Decides whether the typed site can be saved and turns it into a record for the store. add()
 * applies the same test as the form's button before it builds and hands over the project, so a
 * call from QML cannot skip the rule.
 */
#include "AddSiteForm.h"

#include "store/Store.h"

namespace AddSiteForm {

namespace {
QString trimSpacesAndTabs(const QString &s)
{
    qsizetype b = 0, e = s.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // Text of blanks alone ends with b == e, so mid() returns an empty string and canSave()
    // refuses the name.
    while (b < e && blank(s.at(b)))
        ++b;
    while (e > b && blank(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

std::optional<QString> unlessEmpty(const QString &s)
{
    // Keeps "not given" apart from a value: an empty field is stored as nullopt, while a field of
    // blanks counts as given.
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}
} // namespace

bool canSave(const QString &name, const QString &url)
{
    return !trimSpacesAndTabs(name).isEmpty()
           && (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")));
}

FleetProject makeProject(const QString &name, const QString &url, const QString &token, const QString &server,
                         const QString &repo)
{
    FleetProject p;
    p.name = trimSpacesAndTabs(name);
    p.healthURL = trimSpacesAndTabs(url);
    p.token = unlessEmpty(token);
    p.server = unlessEmpty(server);
    p.repo = unlessEmpty(repo);
    return p;
}

} // namespace AddSiteForm

void AddSiteFormModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    Q_EMIT storeChanged();
}

bool AddSiteFormModel::add(const QString &name, const QString &url, const QString &token, const QString &server,
                           const QString &repo)
{
    if (!m_store || !AddSiteForm::canSave(name, url))
        return false;
    m_store->addFleetProject(AddSiteForm::makeProject(name, url, token, server, repo));
    return true;
}
