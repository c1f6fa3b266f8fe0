// The header row's values for one opening of one conversation: title,
// subtitle and avatar, and the deploy chip at the row's trailing end with its
// two actions. Held by the screen's ChatViewModel.
#pragma once

#include "models/Message.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqml.h>

#include <optional>

class ChatViewModel;

class ChatHeaderState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the conversation screen's model")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool isGroup READ isGroup NOTIFY changed)
    Q_PROPERTY(QUrl avatarUrl READ avatarUrl NOTIFY avatarChanged)
    // The deploy chip: this conversation's unseen deploy, else its newest, else the newest of all.
    Q_PROPERTY(bool deployShown READ deployShown NOTIFY deployChanged)
    Q_PROPERTY(bool deployUnseen READ deployUnseen NOTIFY deployChanged)
    Q_PROPERTY(bool deployIsApp READ deployIsApp NOTIFY deployChanged)
public:
    explicit ChatHeaderState(ChatViewModel *vm);

    // Follows the conversation's record, the own user and the language; the
    // picture also the users and the servers.
    void attach();

    QString title() const;
    QString subtitle() const;
    bool isGroup() const;
    QUrl avatarUrl() const { return m_avatar; }
    bool deployShown() const { return m_deploy.has_value(); }
    bool deployUnseen() const { return m_deployUnseen; }
    bool deployIsApp() const { return m_deploy && m_deploy->isApp(); }

    // Re-reads the chip's deploy from the store (with the bars, once per turn).
    void readDeploy();

    // The chip's tap: a website docks the preview, an app goes to the system
    // opener; the deploy counts as seen either way.
    Q_INVOKABLE void tapDeploy();
    // The chip menu's "Installer" / "Ouvrir dans Safari".
    Q_INVOKABLE void openDeployExternally();

Q_SIGNALS:
    void changed();
    void avatarChanged();
    void deployChanged();

private:
    void readAvatar();

    ChatViewModel *m_vm;
    QUrl m_avatar;
    std::optional<DeployTarget> m_deploy;
    bool m_deployUnseen = false;
};
