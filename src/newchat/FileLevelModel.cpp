/*
 * Fetches one folder's entries through the store and serves them as rows, with size texts, symbols
 * and marks in lists parallel to the entries. load() starts fetch(), which awaits the store and
 * hands the answer to applyListing(). The first listing to arrive is kept for the model's life,
 * while a failed answer leaves the way open for another load(). Marks are set only in selection
 * mode, and takeMarked() collects them before leaving it.
 */
#include "FileLevelModel.h"

#include "FileKinds.h"

FileLevelModel::FileLevelModel(QObject *parent) : QAbstractListModel(parent) {}

int FileLevelModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_listing ? 0 : int(m_listing->entries.size());
}

QVariant FileLevelModel::data(const QModelIndex &index, int role) const
{
    // A valid index also implies a held listing, since rowCount() is 0 without one.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CCEntry &e = m_listing->entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return e.name;
    case PathRole:
        return e.path;
    case IsDirRole:
        return e.isDir;
    case SizeRole:
        return e.size;
    case SizeTextRole:
        return m_sizeTexts.at(index.row());
    case IconRole:
        return m_icons.at(index.row());
    case MarkedRole:
        return m_marked.at(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> FileLevelModel::roleNames() const
{
    return {{NameRole, "name"},         {PathRole, "path"}, {IsDirRole, "isDir"},    {SizeRole, "size"},
            {SizeTextRole, "sizeText"}, {IconRole, "icon"}, {MarkedRole, "marked"}};
}

void FileLevelModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

void FileLevelModel::setChatId(qint64 chatId)
{
    if (m_chatId == chatId)
        return;
    m_chatId = chatId;
    emit chatIdChanged();
}

// Only recorded: load() reads the path when it starts a request, so a later change affects neither
// a running request nor a held listing.
void FileLevelModel::setPath(const QString &path)
{
    if (m_path == path)
        return;
    m_path = path;
    emit pathChanged();
}

void FileLevelModel::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged();
}

QString FileLevelModel::state() const
{
    // A held listing wins over the flags. m_loading starts true, so the state is "loading" even
    // before load() is called.
    if (m_listing)
        return QStringLiteral("listing");
    return m_loading ? QStringLiteral("loading") : QStringLiteral("unreachable");
}

bool FileLevelModel::hasFiles() const
{
    if (!m_listing)
        return false;
    return std::any_of(m_listing->entries.cbegin(), m_listing->entries.cend(),
                       [](const CCEntry &e) { return !e.isDir; });
}

int FileLevelModel::markedCount() const
{
    return int(m_marked.count(true));
}

void FileLevelModel::setSelecting(bool selecting)
{
    if (m_selecting == selecting)
        return;
    m_selecting = selecting;
    // Entering or leaving selection mode drops every mark.
    const int before = markedCount();
    for (qsizetype i = 0; i < m_marked.size(); ++i)
        if (m_marked[i]) {
            m_marked[i] = false;
            emit dataChanged(index(int(i)), index(int(i)), {MarkedRole});
        }
    emit selectingChanged();
    // The count was taken before the loop cleared the marks, so this is emitted only if there were
    // some.
    if (before != 0)
        emit markedCountChanged();
}

void FileLevelModel::toggle(int row)
{
    // m_marked has one flag per entry, so the bounds test on the entries covers it too.
    if (!m_selecting || !m_listing || row < 0 || row >= m_listing->entries.size()
        || m_listing->entries.at(row).isDir)
        return;
    m_marked[row] = !m_marked[row];
    emit dataChanged(index(row), index(row), {MarkedRole});
    emit markedCountChanged();
}

// FileSaver::save() reads these same four keys; one renamed only here would arrive there as empty,
// false or 0.
static QVariantMap entryMap(const CCEntry &e)
{
    return {{QStringLiteral("name"), e.name},
            {QStringLiteral("path"), e.path},
            {QStringLiteral("isDir"), e.isDir},
            {QStringLiteral("size"), e.size}};
}

QVariantMap FileLevelModel::entry(int row) const
{
    if (!m_listing || row < 0 || row >= m_listing->entries.size())
        return {};
    return entryMap(m_listing->entries.at(row));
}

void FileLevelModel::activate(int row)
{
    if (!m_listing || row < 0 || row >= m_listing->entries.size())
        return;
    // Folders still open while selecting, so only files are diverted to toggle().
    if (m_selecting && !m_listing->entries.at(row).isDir)
        toggle(row);
    else
        emit openRequested(entry(row));
}

QVariantList FileLevelModel::takeMarked()
{
    // Must come first, as leaving selection mode clears the marks.
    const QVariantList marked = markedEntries();
    setSelecting(false);
    return marked;
}

QVariantList FileLevelModel::markedEntries() const
{
    QVariantList out;
    // m_marked is empty until a listing is held, so m_listing is not dereferenced without one.
    for (qsizetype i = 0; i < m_marked.size(); ++i)
        if (m_marked.at(i))
            out.append(entryMap(m_listing->entries.at(i)));
    return out;
}

void FileLevelModel::openPrivacySettings()
{
    if (m_store)
        m_store->ccOpenPrivacySettings();
}

void FileLevelModel::load()
{
    // After a failed request none of these holds while the store lives, so calling again retries.
    if (m_listing || m_running || !m_store)
        return;
    fetch(m_chatId, m_path);
}

QCoro::Task<> FileLevelModel::fetch(qint64 chatId, QString path)
{
    QPointer self = this;
    m_running = true;
    // False only after a failure: a retry goes from "unreachable" back to "loading", while the
    // first request changes nothing.
    if (!m_loading) {
        m_loading = true;
        emit stateChanged();
    }
    auto listing = co_await m_store->ccListDir(chatId, path);
    if (!self)
        co_return;
    // Cleared before the answer is applied, so a stateChanged handler may call load() again after
    // a failure.
    m_running = false;
    applyListing(std::move(listing));
}

void FileLevelModel::applyListing(std::optional<CCDirListing> listing)
{
    // If a listing was applied directly while a request ran, the late answer is dropped.
    if (m_listing)
        return;
    m_loading = false;
    if (!listing) {
        emit stateChanged();
        return;
    }
    // A held listing is final: it arrives once, as one insertion.
    const auto &entries = listing->entries;
    // Worked out once here, so that data() only has to read them by row.
    QList<QString> sizes, icons;
    sizes.reserve(entries.size());
    icons.reserve(entries.size());
    for (const CCEntry &e : entries) {
        sizes.append(e.isDir ? QString() : FileKinds::sizeString(e.size));
        icons.append(e.isDir ? QStringLiteral("folder.fill") : FileKinds::fileIcon(e.name));
    }
    // An empty folder would give a last row of -1, which is no valid insertion range.
    const bool rows = !entries.isEmpty();
    if (rows)
        beginInsertRows({}, 0, int(entries.size()) - 1);
    // entries refers into listing, so it must not be read after this move; the marks take their
    // size from m_listing. All four members change before endInsertRows(), so a view reading the
    // new rows finds lists of equal length.
    m_listing = std::move(listing);
    m_sizeTexts = std::move(sizes);
    m_icons = std::move(icons);
    m_marked = QList<bool>(m_listing->entries.size(), false);
    if (rows)
        endInsertRows();
    emit stateChanged();
}
