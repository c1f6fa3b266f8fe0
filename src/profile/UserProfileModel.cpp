/*
 * Serves one user's sheet from two sources: a copy of the user taken in setStore(), and live
 * answers from the store. The copy feeds the detail rows and supplies the id for every later
 * question, while presence and picture are asked of the store at each read. setStore() also starts
 * the load of the last connection, whose result arrives later through setClient(). Both sheet
 * actions go back through the store's profile user.
 */
#include "UserProfileModel.h"

#include "DirectOpener.h"

namespace {

// The last connection of one opening; it lands only while the sheet's model lives.
QCoro::Task<> loadClient(QPointer<Store> store, QPointer<UserProfileModel> model, qint64 userId)
{
    // The pointers and the id are taken by value because the coroutine outlives the call that
    // started it. The model may be deleted during the wait, so it is tested again afterwards.
    if (!store)
        co_return;
    std::optional<UserClient> client = co_await store->userClient(userId);
    if (model)
        model->setClient(std::move(client));
}

} // namespace

UserProfileModel::UserProfileModel(QObject *parent) : QObject(parent) {}

void UserProfileModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    // Without this the previous store would go on triggering this model's signals.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    m_user = m_store && m_store->profileUser() ? *m_store->profileUser() : User();
    if (m_store) {
        connect(m_store, &Store::usersChanged, this, [this] {
            emit presenceChanged();
            emit avatarUrlChanged();
        });
        connect(m_store, &Store::onlineUserIdsChanged, this, &UserProfileModel::presenceChanged);
        connect(m_store, &Store::agentIdChanged, this, &UserProfileModel::presenceChanged);
        connect(m_store, &Store::meChanged, this, &UserProfileModel::showsConversationChanged);
        if (m_store->profileUser())
            loadClient(m_store, this, m_user.id);
    }
    emit storeChanged();
    emit avatarUrlChanged();
    emit presenceChanged();
    emit showsConversationChanged();
}

QUrl UserProfileModel::avatarUrl() const
{
    return m_store ? m_store->avatarURL(m_user.id).value_or(QUrl()) : QUrl();
}

bool UserProfileModel::online() const
{
    return m_store && m_store->isOnline(m_user.id);
}

QString UserProfileModel::presenceText() const
{
    // Prefers the store's current record of the user; the copy serves only when the list no longer
    // holds that id.
    if (!m_store)
        return {};
    for (const User &u : m_store->users())
        if (u.id == m_user.id)
            return m_store->presenceText(u);
    return m_store->presenceText(m_user);
}

QVariantList UserProfileModel::details() const
{
    QVariantList out;
    const auto add = [&out](const char *symbol, const std::optional<QString> &value) {
        // Absent and "" give no row; blanks are a value of their own.
        if (value && !value->isEmpty())
            out.append(QVariantMap{{QStringLiteral("symbol"), QString::fromLatin1(symbol)},
                                   {QStringLiteral("value"), *value}});
    };
    add("mappin.and.ellipse", m_user.address);
    add("star.fill", m_user.competence);
    add("briefcase.fill", m_user.experience);
    add("envelope.fill", m_user.email);
    add("phone.fill", m_user.phone);
    return out;
}

// True also while there is no store or own user; only a match with the own id hides the
// conversation.
bool UserProfileModel::showsConversation() const
{
    return !(m_store && m_store->me() && m_store->me()->id == m_user.id);
}

// An absent device equals none of the names, so it gets the desktop symbol, as does an unknown
// one.
QString UserProfileModel::deviceIcon(const std::optional<QString> &device)
{
    if (device == QLatin1String("iPad"))
        return QStringLiteral("ipad");
    if (device == QLatin1String("Mac"))
        return QStringLiteral("laptopcomputer");
    if (device == QLatin1String("iPhone"))
        return QStringLiteral("iphone");
    return QStringLiteral("desktopcomputer");
}

std::optional<QString> UserProfileModel::lastConnectedText(const std::optional<UserClient> &client)
{
    if (!client || (!client->lastDevice && !client->lastClient))
        return std::nullopt;
    // With device "Mac" and no client the text is "Last connected: Mac · app —".
    const QString dash = QStringLiteral("—");
    return QStringLiteral("Last connected: ") + client->lastDevice.value_or(dash) + QStringLiteral(" · app ")
        + client->lastClient.value_or(dash);
}

void UserProfileModel::setClient(std::optional<UserClient> client)
{
    m_client = std::move(client);
    // Set for an empty result too, so that "loaded, nothing known" differs from "still loading".
    m_clientLoaded = true;
    emit clientChanged();
}

void UserProfileModel::dismiss()
{
    if (m_store)
        m_store->setProfileUser(std::nullopt);
}

void UserProfileModel::openConversation()
{
    if (!m_store)
        return;
    // Locals, because members must not be read once the next call may have deleted this model.
    const User user = m_user;
    QPointer<Store> store = m_store;
    // The sheet closes first (this model may go with it).
    store->setProfileUser(std::nullopt);
    DirectOpener::openDirect(store, user);
}
