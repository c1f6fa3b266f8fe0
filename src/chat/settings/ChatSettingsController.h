// The conversation settings sheet's state and logic: one per sheet, made with
// the conversation's id. The sheet's kind (agent session, group, Saved Messages)
// and the title the name is compared with come from the record kept when the
// sheet was built; every other fact is read from the store on each read.
#pragma once

#include "models/Chats.h"
#include "models/Host.h"
#include "store/ServerProfile.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <optional>

class MembersModel;
class Store;

class ChatSettingsController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariant chatId READ chatIdVariant WRITE setChatIdVariant NOTIFY chatIdChanged)

    // The sheet's state.
    Q_PROPERTY(QString nameDraft READ nameDraft WRITE setNameDraft NOTIFY stateChanged)
    Q_PROPERTY(bool uploadingPhoto READ uploadingPhoto NOTIFY stateChanged)
    Q_PROPERTY(bool showAddMembers READ showAddMembers WRITE setShowAddMembers NOTIFY stateChanged)
    Q_PROPERTY(bool confirmDelete READ confirmDelete WRITE setConfirmDelete NOTIFY stateChanged)
    Q_PROPERTY(bool confirmRemoveServer READ confirmRemoveServer WRITE setConfirmRemoveServer NOTIFY stateChanged)
    Q_PROPERTY(bool showFiles READ showFiles WRITE setShowFiles NOTIFY stateChanged)
    Q_PROPERTY(bool showClaudeMd READ showClaudeMd WRITE setShowClaudeMd NOTIFY stateChanged)
    Q_PROPERTY(QObject *envModel READ envModel NOTIFY stateChanged)
    Q_PROPERTY(QVariant editingEnvFile READ editingEnvFile WRITE setEditingEnvFile NOTIFY stateChanged)
    Q_PROPERTY(bool showAddEnv READ showAddEnv WRITE setShowAddEnv NOTIFY stateChanged)
    Q_PROPERTY(QString newEnvName READ newEnvName WRITE setNewEnvName NOTIFY stateChanged)
    Q_PROPERTY(bool participantsLatched READ participantsLatched NOTIFY stateChanged)
    Q_PROPERTY(QVariant inviteCode READ inviteCode WRITE setInviteCode NOTIFY stateChanged)
    Q_PROPERTY(bool inviteLoaded READ inviteLoaded WRITE setInviteLoaded NOTIFY stateChanged)
    Q_PROPERTY(bool inviteBusy READ inviteBusy WRITE setInviteBusy NOTIFY stateChanged)
    Q_PROPERTY(bool inviteCopied READ inviteCopied WRITE setInviteCopied NOTIFY stateChanged)
    Q_PROPERTY(bool showPhotoImporter READ showPhotoImporter WRITE setShowPhotoImporter NOTIFY stateChanged)
    Q_PROPERTY(bool switchingAccount READ switchingAccount NOTIFY stateChanged)
    Q_PROPERTY(QVariant accountError READ accountError NOTIFY stateChanged)
    Q_PROPERTY(bool addingAccount READ addingAccount WRITE setAddingAccount NOTIFY stateChanged)
    Q_PROPERTY(QVariant hostIP READ hostIP NOTIFY stateChanged)

    // Facts derived from the kept record and the store.
    Q_PROPERTY(bool isSession READ isSession NOTIFY chatIdChanged)
    Q_PROPERTY(bool isGroup READ isGroup NOTIFY chatIdChanged)
    Q_PROPERTY(QString title READ title NOTIFY chatIdChanged)
    Q_PROPERTY(QString displayTitle READ displayTitle NOTIFY factsChanged)
    Q_PROPERTY(QUrl avatarUrl READ avatarUrl NOTIFY factsChanged)
    Q_PROPERTY(QVariant sections READ sectionsVariant NOTIFY factsChanged)
    Q_PROPERTY(int humanCount READ humanCount NOTIFY factsChanged)
    Q_PROPERTY(bool sharedWithOthers READ sharedWithOthers NOTIFY factsChanged)
    Q_PROPERTY(qint64 chatServerId READ chatServerId NOTIFY chatIdChanged)
    Q_PROPERTY(bool hasChatServer READ hasChatServer NOTIFY factsChanged)
    Q_PROPERTY(QString usageLine READ usageLine NOTIFY factsChanged)
    Q_PROPERTY(QString workdirText READ workdirText NOTIFY factsChanged)
    Q_PROPERTY(QString connectionKind READ connectionKind NOTIFY factsChanged)
    Q_PROPERTY(bool serverOnline READ serverOnline NOTIFY factsChanged)
    Q_PROPERTY(QString machineTitle READ machineTitle NOTIFY factsChanged)
    Q_PROPERTY(QString machineIcon READ machineIcon NOTIFY factsChanged)
    Q_PROPERTY(bool machineOnline READ machineOnline NOTIFY factsChanged)
    Q_PROPERTY(QString ipText READ ipText NOTIFY factsChanged)
    Q_PROPERTY(bool canEditPhoto READ canEditPhoto NOTIFY factsChanged)
    Q_PROPERTY(bool nameEditable READ nameEditable NOTIFY factsChanged)
    Q_PROPERTY(QString participantLine READ participantLine NOTIFY factsChanged)
    Q_PROPERTY(bool hasMacTools READ hasMacTools NOTIFY factsChanged)
    Q_PROPERTY(bool tovakOn READ tovakOn NOTIFY factsChanged)
    Q_PROPERTY(QVariantList memberIds READ memberIds NOTIFY factsChanged)

    // The Claude section.
    Q_PROPERTY(QVariantList permissionItems READ permissionItems NOTIFY prefsChanged)
    Q_PROPERTY(QVariantList effortItems READ effortItems NOTIFY prefsChanged)
    Q_PROPERTY(QVariantList modelItems READ modelItems NOTIFY prefsChanged)
    Q_PROPERTY(QString permissionIcon READ permissionIcon NOTIFY prefsChanged)
    Q_PROPERTY(QString effortIcon READ effortIcon NOTIFY prefsChanged)
    Q_PROPERTY(bool chromeEnabled READ chromeEnabled NOTIFY prefsChanged)
    Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY factsChanged)
    Q_PROPERTY(QVariantList accountMenuItems READ accountMenuItems NOTIFY factsChanged)

    // People, invite, server and leaving (members, invite and removal block).
    Q_PROPERTY(QObject *members READ members NOTIFY chatIdChanged)
    Q_PROPERTY(QString serverName READ serverName NOTIFY factsChanged)
    Q_PROPERTY(bool serverLocked READ serverLocked NOTIFY factsChanged)
    Q_PROPERTY(QString serverCaption READ serverCaption NOTIFY factsChanged)
    Q_PROPERTY(bool serverReachable READ serverReachable NOTIFY factsChanged)
    Q_PROPERTY(bool inviteQrShareable READ inviteQrShareable NOTIFY inviteQrShareableChanged)

public:
    explicit ChatSettingsController(QObject *parent = nullptr);
    ~ChatSettingsController() override;

    void classBegin() override {}
    void componentComplete() override;

    // A host folder shortened for display: the home folder and any Mac user
    // folder ("/Users/<name>") become "~".
    static QString displayWorkdir(const QString &path, const QString &home);
    // "5h 43% · 7d 12%" from an account's usage; empty when neither window has a
    // utilization.
    static QString formatUsageLine(const std::optional<ClaudeUsage> &usage);

    qint64 chatId() const { return m_chatId; }
    QVariant chatIdVariant() const { return m_chatId ? QVariant(m_chatId) : QVariant(); }
    void setChatIdVariant(const QVariant &id);
    const ChatSummary &keptChat() const { return m_chat; }
    // The store's current record of the conversation, else the kept one.
    ChatSummary currentChat() const;

    QString nameDraft() const { return m_nameDraft; }
    void setNameDraft(const QString &text);
    bool uploadingPhoto() const { return m_uploadingPhoto; }
    bool showAddMembers() const { return m_showAddMembers; }
    void setShowAddMembers(bool on) { setFlag(m_showAddMembers, on); }
    bool confirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool on) { setFlag(m_confirmDelete, on); }
    bool confirmRemoveServer() const { return m_confirmRemoveServer; }
    void setConfirmRemoveServer(bool on) { setFlag(m_confirmRemoveServer, on); }
    bool showFiles() const { return m_showFiles; }
    void setShowFiles(bool on) { setFlag(m_showFiles, on); }
    bool showClaudeMd() const { return m_showClaudeMd; }
    void setShowClaudeMd(bool on) { setFlag(m_showClaudeMd, on); }
    QObject *envModel() const { return m_envModel; }
    QVariant editingEnvFile() const { return m_editingEnvFile; }
    void setEditingEnvFile(const QVariant &file);
    bool showAddEnv() const { return m_showAddEnv; }
    void setShowAddEnv(bool on) { setFlag(m_showAddEnv, on); }
    QString newEnvName() const { return m_newEnvName; }
    void setNewEnvName(const QString &name);
    bool participantsLatched() const { return m_participantsLatched; }
    QVariant inviteCode() const { return m_inviteCode ? QVariant(*m_inviteCode) : QVariant(); }
    void setInviteCode(const QVariant &code);
    bool inviteLoaded() const { return m_inviteLoaded; }
    void setInviteLoaded(bool on) { setFlag(m_inviteLoaded, on); }
    bool inviteBusy() const { return m_inviteBusy; }
    void setInviteBusy(bool on) { setFlag(m_inviteBusy, on); }
    bool inviteCopied() const { return m_inviteCopied; }
    void setInviteCopied(bool on) { setFlag(m_inviteCopied, on); }
    bool showPhotoImporter() const { return m_showPhotoImporter; }
    void setShowPhotoImporter(bool on) { setFlag(m_showPhotoImporter, on); }
    bool switchingAccount() const { return m_switchingAccount; }
    QVariant accountError() const { return m_accountError ? QVariant(*m_accountError) : QVariant(); }
    bool addingAccount() const { return m_addingAccount; }
    void setAddingAccount(bool on) { setFlag(m_addingAccount, on); }
    QVariant hostIP() const { return m_hostIP ? QVariant(*m_hostIP) : QVariant(); }

    bool isSession() const { return m_isSession; }
    bool isGroup() const { return m_chat.isGroup(); }
    bool isSaved() const { return m_isSaved; }
    QString title() const;
    QString displayTitle() const;
    QUrl avatarUrl() const;
    QStringList sections() const;
    QVariant sectionsVariant() const { return sections(); }
    int humanCount() const;
    bool sharedWithOthers() const;
    qint64 chatServerId() const;
    bool hasChatServer() const;
    QString usageLine() const;
    QString workdirText() const;
    // The host of the conversation's server's address, as typed when it has none.
    QString chatServerHost() const;
    QString connectionKind() const;
    bool serverOnline() const;
    QString machineTitle() const;
    QString machineIcon() const;
    bool machineOnline() const;
    QString ipText() const;
    bool canEditPhoto() const;
    bool nameEditable() const;
    QString participantLine() const;
    bool hasMacTools() const;
    bool tovakOn() const;
    QVariantList memberIds() const;

    QVariantList permissionItems() const;
    QVariantList effortItems() const;
    QVariantList modelItems() const;
    QString permissionIcon() const;
    QString effortIcon() const;
    bool chromeEnabled() const;
    QString accountLabel() const;
    // {email, text} per account to move to, then {add: true, text: "Add account…"}.
    QVariantList accountMenuItems() const;

    // Runs each time the sheet comes on screen: fills the name field, latches the
    // participants, asks the host for the conversation's preferences and looks
    // the server's address up.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void saveName();
    Q_INVOKABLE void setPhoto(const QUrl &file);
    Q_INVOKABLE void moveToAccount(const QString &email);
    Q_INVOKABLE void choosePermission(const QString &permission);
    Q_INVOKABLE void chooseEffort(const QString &effort);
    Q_INVOKABLE void chooseModel(const QString &model);
    Q_INVOKABLE void setChrome(bool on);
    Q_INVOKABLE void setTovak(bool on);
    Q_INVOKABLE void dismissAccountError();
    Q_INVOKABLE void close();

    // --- members, invite and removal -------------------------------------------------
    QObject *members() const;
    // The conversation's extra server record, when it lives on one the store knows.
    std::optional<ServerProfile> chatServer() const;
    QString serverName() const;
    bool serverLocked() const;
    // The host of the record's address, or the whole address text when it has none.
    QString serverCaption() const;
    bool serverReachable() const;
    bool inviteQrShareable() const;

    // A role change goes to the server; the picker shows the store's role after the reload.
    Q_INVOKABLE void setRole(qint64 userId, const QString &role);
    // Starts the removal at once, without confirmation.
    Q_INVOKABLE void removeMember(qint64 userId);
    // The first fetch, once per sheet.
    Q_INVOKABLE void loadInvite();
    Q_INVOKABLE void createInvite();
    Q_INVOKABLE void regenerateInvite();
    Q_INVOKABLE void revokeInvite();
    Q_INVOKABLE void copyInvite();
    Q_INVOKABLE void shareInviteQr();
    // The two confirming buttons: both close the sheet first.
    Q_INVOKABLE void leaveOrDelete();
    Q_INVOKABLE void removeServerConnection();

    // --- .env files ---
    // Opens the editor on `name` with a fresh reference.
    Q_INVOKABLE void openEnvFile(const QString &name);
    // "Create" of the "New env file" dialog: resets the field to ".env." and opens
    // the editor when the typed name is accepted; else drops it silently.
    Q_INVOKABLE void createEnvFile();

Q_SIGNALS:
    void inviteQrShareableChanged();
    void chatIdChanged();
    void stateChanged();
    void factsChanged();
    void prefsChanged();
    void closeRequested();

private:
    QCoro::Task<> applyingPhoto(QUrl file);
    QCoro::Task<> moving(QString email);
    QCoro::Task<> lookingUp(QString host);
    void storeChanged();
    void lookUpHostIfChanged();
    void setFlag(bool &field, bool on);
    enum class InviteAction { Create, Regenerate, Revoke };
    QCoro::Task<> runningInvite(InviteAction action);
    QCoro::Task<> fetchingFirstInvite();
    void setInviteState(std::optional<QString> code, bool copied, bool busy);
    std::optional<qint64> myId() const;

    QPointer<Store> m_store;
    qint64 m_chatId = 0;
    bool m_complete = false;
    ChatSummary m_chat;
    bool m_isSession = false;
    bool m_isSaved = false;
    QString m_keptTitle;
    int m_lastMemberCount = -1;
    bool m_appearedOnce = false;

    QString m_nameDraft;
    bool m_uploadingPhoto = false;
    bool m_showAddMembers = false;
    bool m_confirmDelete = false;
    bool m_confirmRemoveServer = false;
    bool m_showFiles = false;
    bool m_showClaudeMd = false;
    QObject *m_envModel = nullptr;
    QVariant m_editingEnvFile;
    bool m_showAddEnv = false;
    QString m_newEnvName = QStringLiteral(".env.");
    bool m_participantsLatched = false;
    std::optional<QString> m_inviteCode;
    bool m_inviteLoaded = false;
    bool m_inviteBusy = false;
    bool m_inviteCopied = false;
    bool m_showPhotoImporter = false;
    bool m_switchingAccount = false;
    std::optional<QString> m_accountError;
    bool m_addingAccount = false;
    std::optional<QString> m_hostIP;
    // The host text the last lookup was started for; answers for another are dropped.
    std::optional<QString> m_lookupHost;
    MembersModel *m_members = nullptr;
};
