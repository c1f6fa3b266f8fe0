/*
 * Loads one project file from the host, holds the edited text beside the text last known to be on
 * the host, and writes the whole text back. load() and save() start coroutines that await the
 * store and then change the flags the view binds to. The editor may be destroyed during a wait, so
 * each coroutine checks a QPointer to itself before it touches a member. canSave() guards save(),
 * and m_closed keeps closeRequested to one emission per editor.
 */
#include "ProjectFileEditor.h"

#include "EnvFilesModel.h"
#include "StoreForeign.h"
#include "store/Store.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

ProjectFileEditor::ProjectFileEditor(QObject *parent) : QObject(parent), m_store(StoreForeign::instance()) {}

void ProjectFileEditor::setChatId(qint64 id)
{
    if (id == m_chatId)
        return;
    m_chatId = id;
    Q_EMIT inputsChanged();
}

void ProjectFileEditor::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT inputsChanged();
}

// Defined here because turning the pointer into a QObject needs the full EnvFilesModel type, which
// the header only forward declares.
QObject *ProjectFileEditor::envModel() const { return m_envModel.data(); }

void ProjectFileEditor::setEnvModel(QObject *model)
{
    // An object of another type casts to null, which clears the list just as passing null does.
    auto *m = qobject_cast<EnvFilesModel *>(model);
    if (m == m_envModel)
        return;
    m_envModel = m;
    Q_EMIT inputsChanged();
}

void ProjectFileEditor::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The flag speaks of the present text, so an edit ends it. stateChanged follows because dirty
    // and canSave also depend on the text.
    m_copied = false;
    Q_EMIT textChanged();
    Q_EMIT stateChanged();
}

bool ProjectFileEditor::canSave() const
{
    if (m_loading || m_loadFailed || m_saving || m_readOnly)
        return false;
    // After an unconfirmed write the text may equal m_original again while the host holds
    // something else, so saving stays possible without an edit.
    return dirty() || m_hostUnknown;
}

void ProjectFileEditor::load()
{
    loadingTask();
}

QCoro::Task<> ProjectFileEditor::loadingTask()
{
    QPointer self = this;
    QPointer<Store> store = m_store;
    // With two loads under way, the first holds 1 and the second 2. When the first resumes it
    // finds 2 in m_loadGeneration and leaves all state to the second.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_loadFailed = false;
    Q_EMIT stateChanged();
    if (!store || !m_chatId) {
        m_loading = false;
        m_loadFailed = true;
        Q_EMIT stateChanged();
        co_return;
    }
    std::optional<Store::ProjectFileRead> read;
    if (m_name.isEmpty())
        read = co_await store->ccReadClaudeMd(m_chatId);
    else
        read = co_await store->ccReadEnvFile(m_chatId, m_name);
    // self must be tested first, since m_loadGeneration is a member of an object that may be gone.
    if (!self || generation != m_loadGeneration)
        co_return;
    if (read) {
        m_text = read->text;
        m_original = read->text;
        // A partial text must not be written back, as that would cut off the rest of the file on
        // the host.
        m_readOnly = !read->complete;
        m_copied = false;
        Q_EMIT textChanged();
    } else {
        m_loadFailed = true;
    }
    m_loading = false;
    Q_EMIT stateChanged();
}

void ProjectFileEditor::save()
{
    if (!canSave())
        return;
    savingTask();
}

QCoro::Task<> ProjectFileEditor::savingTask()
{
    // Everything the write needs is taken now: the editor may be gone when it ends.
    QPointer self = this;
    QPointer<Store> store = m_store;
    QPointer<EnvFilesModel> list = m_envModel;
    const qint64 chatId = m_chatId;
    const QString name = m_name;
    const QString content = m_text;
    m_saving = true;
    m_saveFailed = false;
    Q_EMIT stateChanged();
    if (!store)
        co_return;
    bool ok = false;
    if (name.isEmpty())
        ok = co_await store->ccWriteClaudeMd(chatId, content);
    else
        ok = co_await store->ccWriteEnvFile(chatId, name, content);
    // The list shows a file made by this save, whether or not the editor is still open.
    if (ok && list)
        list->load();
    if (!self)
        co_return;
    m_saving = false;
    if (ok) {
        // Takes the text that was written, not m_text. If "A=1" was sent and the user typed "A=12"
        // meanwhile, the editor is still dirty.
        m_original = content;
        m_hostUnknown = false;
        Q_EMIT stateChanged();
        Q_EMIT saved();
        // A slot connected to saved may delete the editor, so self is tested again. m_closed is
        // already true when close() ran during the write.
        if (self && !m_closed) {
            m_closed = true;
            Q_EMIT closeRequested();
        }
        co_return;
    }
    // m_original keeps its old value here, and m_hostUnknown lets canSave() allow another try.
    m_saveFailed = true;
    m_hostUnknown = true;
    Q_EMIT stateChanged();
}

void ProjectFileEditor::copyAll()
{
    if (m_text.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        // Marked as a secret, so clipboard managers keep it out of their history.
        auto *data = new QMimeData;
        data->setText(m_text);
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        clipboard->setMimeData(data);
    }
    if (!m_copied) {
        m_copied = true;
        Q_EMIT stateChanged();
    }
}

void ProjectFileEditor::close()
{
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT closeRequested();
}
