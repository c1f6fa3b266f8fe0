#include "chat/compose/ReviewModels.h"

#include "chat/compose/AttachmentRules.h"
#include "chat/compose/StagedImageProvider.h"
#include "util/ImageCodec.h"
#include "util/ImageShared.h"

// --- images --------------------------------------------------------------------------------

ImageReviewModel::ImageReviewModel(QObject *parent) : QAbstractListModel(parent) {}

// The store outlives this model, so entries still staged are dropped here.
ImageReviewModel::~ImageReviewModel()
{
    for (const PendingImage &image : std::as_const(m_items))
        StagedImages::remove(image.id);
}

int ImageReviewModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant ImageReviewModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, foreign and out-of-range indexes, so the row can be used on both parallel
    // lists below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PendingImage &image = m_items.at(index.row());
    switch (role) {
    case IdRole:
        return image.id;
    case SourceRole:
        // An unreadable image gets an empty source, so the view requests nothing for it.
        return m_rows.at(index.row()).readable ? QStringLiteral("image://staged/") + image.id : QString();
    case ReadableRole:
        return m_rows.at(index.row()).readable;
    default:
        return {};
    }
}

QHash<int, QByteArray> ImageReviewModel::roleNames() const
{
    return {{IdRole, "imageId"}, {SourceRole, "source"}, {ReadableRole, "readable"}};
}

QString ImageReviewModel::selectedSource() const
{
    if (m_items.isEmpty())
        return {};
    // An index outside the list shows the first image.
    const int i = m_selected >= 0 && m_selected < m_items.size() ? m_selected : 0;
    return m_rows.at(i).readable ? QStringLiteral("image://staged/") + m_items.at(i).id : QString();
}

void ImageReviewModel::setOriginal(bool on)
{
    if (on == m_original)
        return;
    m_original = on;
    Q_EMIT originalChanged();
}

void ImageReviewModel::setSelected(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    Q_EMIT selectedChanged();
}

void ImageReviewModel::setCanPaste(bool on)
{
    if (on == m_canPaste)
        return;
    m_canPaste = on;
    Q_EMIT canPasteChanged();
}

// Moves the selection only when it lies past the end: with index 2 selected and two images left it
// becomes 1, and with none left it becomes 0.
void ImageReviewModel::clampSelection()
{
    const int n = int(m_items.size());
    if (m_selected >= n)
        setSelected(std::max(0, n - 1));
}

void ImageReviewModel::append(const QList<PendingImage> &images)
{
    if (images.isEmpty())
        return;
    // Qt wants the inclusive range before the list changes: two images added to three are rows 3
    // to 4. An empty list would give an invalid range, hence the early return.
    const int first = int(m_items.size());
    beginInsertRows({}, first, first + int(images.size()) - 1);
    for (const PendingImage &image : images) {
        // Stored before endInsertRows(), since views may ask for the new row's source as soon as
        // that call announces it.
        StagedImages::put(image.id, image.data);
        m_items.append(image);
        // One entry per image in the same order; m_items and m_rows must always change together.
        // The probe runs once here, not on each read.
        m_rows.append(Row{ImageCodec::probe(image.data).has_value()});
    }
    endInsertRows();
    Q_EMIT countChanged();
    Q_EMIT selectedChanged();  // the shown image may have been the missing one
}

void ImageReviewModel::replace(const QList<PendingImage> &images)
{
    // The old images leave the store before the new ones enter it, so an id present in both lists
    // keeps its bytes.
    takeAll();
    append(images);
}

QList<PendingImage> ImageReviewModel::takeAll()
{
    if (m_items.isEmpty())
        return {};
    beginRemoveRows({}, 0, int(m_items.size()) - 1);
    // Both lists are emptied before endRemoveRows(), as views may read the model during that call.
    QList<PendingImage> out = std::exchange(m_items, {});
    m_rows.clear();
    endRemoveRows();
    for (const PendingImage &image : std::as_const(out))
        StagedImages::remove(image.id);
    Q_EMIT countChanged();
    clampSelection();
    Q_EMIT selectedChanged();
    return out;
}

void ImageReviewModel::shown()
{
    setOriginal(false);
    setSelected(0);
    // setSelected(0) stays silent when 0 was already selected, so the signal is sent regardless to
    // make the view read the source again.
    Q_EMIT selectedChanged();
    setCanPaste(clipboardHasImage());
}

void ImageReviewModel::select(int index)
{
    // Unreadable images cannot be selected by this route; setSelected() itself makes no such
    // check.
    if (index < 0 || index >= m_items.size() || !m_rows.at(index).readable)
        return;
    setSelected(index);
}

void ImageReviewModel::remove(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    beginRemoveRows({}, index, index);
    // Taken out by value, because the id is still needed for the store after the row is gone.
    const PendingImage gone = m_items.takeAt(index);
    m_rows.removeAt(index);
    endRemoveRows();
    StagedImages::remove(gone.id);
    Q_EMIT countChanged();
    // Nothing is left to show, so the sheet is asked to cancel and the selection is left as it is.
    if (m_items.isEmpty()) {
        Q_EMIT cancelRequested();
        return;
    }
    clampSelection();
    // The same index may now show another image.
    Q_EMIT selectedChanged();
}

void ImageReviewModel::pasteAdd()
{
    const std::optional<QByteArray> bytes = clipboardImageData();
    if (!bytes) {
        // The clipboard has changed since the last check, so the paste action is switched off.
        setCanPaste(false);
        return;
    }
    append({PendingImage::make(*bytes)});
    // Selects the image just added, which is the last row, even if it turned out to be unreadable.
    setSelected(int(m_items.size()) - 1);
    setCanPaste(clipboardHasImage());
}

// --- files ---------------------------------------------------------------------------------

FileReviewModel::FileReviewModel(QObject *parent) : QAbstractListModel(parent) {}

int FileReviewModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant FileReviewModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PendingFile &file = m_items.at(index.row());
    switch (role) {
    case IdRole:
        return file.id;
    case NameRole:
        return file.name;
    case IconRole:
        return AttachmentRules::fileIcon(file.name);
    case SizeRole:
        return AttachmentRules::sizeString(file.data.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> FileReviewModel::roleNames() const
{
    return {{IdRole, "fileId"}, {NameRole, "name"}, {IconRole, "icon"}, {SizeRole, "size"}};
}

void FileReviewModel::append(const QList<PendingFile> &files)
{
    if (files.isEmpty())
        return;
    const int first = int(m_items.size());
    beginInsertRows({}, first, first + int(files.size()) - 1);
    m_items += files;
    endInsertRows();
    Q_EMIT countChanged();
}

QList<PendingFile> FileReviewModel::takeAll()
{
    // An empty list would give the invalid range 0 to -1, so it returns without any signal.
    if (m_items.isEmpty())
        return {};
    beginRemoveRows({}, 0, int(m_items.size()) - 1);
    // Moves the files out and leaves the list empty, so the caller becomes the holder of their
    // data without a copy.
    QList<PendingFile> out = std::exchange(m_items, {});
    endRemoveRows();
    Q_EMIT countChanged();
    return out;
}

// Looks the file up by id rather than row, so a row number that has shifted since cannot remove
// the wrong file. An unknown id removes nothing.
void FileReviewModel::remove(const QString &id)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id != id)
            continue;
        beginRemoveRows({}, i, i);
        m_items.removeAt(i);
        endRemoveRows();
        Q_EMIT countChanged();
        // Stops at the first match; the rows behind it have moved up by one.
        break;
    }
    if (m_items.isEmpty())
        Q_EMIT cancelRequested();
}
