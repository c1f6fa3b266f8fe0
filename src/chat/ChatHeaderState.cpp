/*
 * Feeds a conversation's header row from the view model's record and the store. Title and subtitle
 * are worked out at each read and need only a change signal, while the avatar and the deploy are
 * kept as fields and announced when a new reading differs. attach() connects the signals and takes
 * the first avatar reading; the deploy waits for a call to readDeploy(). Both deploy actions work
 * on that kept value.
 */
#include "chat/ChatHeaderState.h"

#include "chat/ChatBars.h"
#include "chat/ChatViewModel.h"
#include "platform/ExternalOpener.h"
#include "store/Store.h"
#include "util/Localization.h"

ChatHeaderState::ChatHeaderState(ChatViewModel *vm) : QObject(vm), m_vm(vm) {}

void ChatHeaderState::attach()
{
    connect(m_vm, &ChatViewModel::chatChanged, this, &ChatHeaderState::changed);
    connect(m_vm, &ChatViewModel::chatChanged, this, &ChatHeaderState::readAvatar);
    if (Store *s = m_vm->store()) {
        connect(s, &StoreState::meChanged, this, &ChatHeaderState::changed);
        // Looked-up texts follow the chosen language.
        connect(s, &StoreState::languageChanged, this, &ChatHeaderState::changed);
        // The picture: the record, the own user, the other member's avatar stamp and
        // the server that serves it.
        for (auto signal : {&StoreState::meChanged, &StoreState::usersChanged, &StoreState::serverURLStringChanged,
                            &StoreState::tokenChanged, &StoreState::extraServersChanged, &StoreState::serverTokensChanged})
            connect(s, signal, this, &ChatHeaderState::readAvatar);
    }
    // The connections report later changes only, so the first picture has to be read here.
    readAvatar();
}

void ChatHeaderState::readAvatar()
{
    Store *s = m_vm->store();
    // No store, no chat id and no avatar all end in an empty URL, which also clears a picture
    // shown before.
    const QUrl url = s && m_vm->chatId() ? s->chatAvatarURL(m_vm->chat()).value_or(QUrl()) : QUrl();
    if (url == m_avatar)
        return;
    m_avatar = url;
    Q_EMIT avatarChanged();
}

QString ChatHeaderState::title() const
{
    Store *s = m_vm->store();
    const std::optional<qint64> me = s && s->me() ? std::optional(s->me()->id) : std::nullopt;
    return m_vm->chat().displayTitle(me);
}

QString ChatHeaderState::subtitle() const
{
    return ChatBars::subtitle(m_vm->chat(), L(QStringLiteral("1 participant")), L(QStringLiteral("participants")));
}

bool ChatHeaderState::isGroup() const { return m_vm->chat().isGroup(); }

void ChatHeaderState::readDeploy()
{
    Store *s = m_vm->store();
    if (!s)
        return;
    const qint64 chatId = m_vm->chatId();
    std::optional<DeployTarget> deploy = s->activeDeploy(chatId);
    // Taken before the fallbacks below, so a deploy found by them fills the chip without the
    // unseen mark.
    const bool unseen = deploy.has_value();
    if (!deploy)
        if (const auto latest = s->latestDeploy(chatId))
            deploy = latest->target;
    if (!deploy)
        deploy = s->lastGlobalDeploy();
    // The flag is compared too: once a deploy has been seen, the same target can come back through
    // latestDeploy() with only the mark changed.
    if (deploy == m_deploy && unseen == m_deployUnseen)
        return;
    m_deploy = deploy;
    m_deployUnseen = unseen;
    Q_EMIT deployChanged();
}

void ChatHeaderState::tapDeploy()
{
    Store *s = m_vm->store();
    if (!s || !m_deploy)
        return;
    const DeployTarget target = *m_deploy;
    if (const auto url = ChatBars::deployURL(target.url)) {
        if (target.isApp()) {
            if (ExternalOpener *opener = ExternalOpener::shared())
                opener->open(*url);
        } else {
            const QString name = target.label ? *target.label : ChatBars::prettyURL(target.url);
            s->setPreviewRequest(WebPreviewRequest::make(*url, name, m_vm->chatId()));
        }
    }
    // Reached even when deployURL() gives nothing, so a tap still clears the mark;
    // openDeployExternally() returns before marking in that case.
    s->markDeploySeen(m_vm->chatId());
}

void ChatHeaderState::openDeployExternally()
{
    Store *s = m_vm->store();
    if (!s || !m_deploy)
        return;
    const auto url = ChatBars::deployURL(m_deploy->url);
    if (!url)
        return;
    // There is no isApp() check here: a website goes to the system opener too instead of docking
    // the preview.
    if (ExternalOpener *opener = ExternalOpener::shared())
        opener->open(*url);
    s->markDeploySeen(m_vm->chatId());
}
