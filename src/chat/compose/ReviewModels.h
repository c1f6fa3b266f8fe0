// The rows of the two review sheets: the staged images (with the shown one,
// the quality choice and the paste offer) and the staged files. They hold the
// staged records of one conversation screen, in staging order.
#pragma once

#include "chat/PendingAttachments.h"

#include <QAbstractListModel>
#include <QtQml/qqml.h>

class ImageReviewModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the compose controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(QString selectedSource READ selectedSource NOTIFY selectedChanged)
    Q_PROPERTY(bool original READ original WRITE setOriginal NOTIFY originalChanged)
    Q_PROPERTY(bool canPaste READ canPaste NOTIFY canPasteChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, SourceRole, ReadableRole };
    explicit ImageReviewModel(QObject *parent = nullptr);
    ~ImageReviewModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    int selected() const { return m_selected; }
    QString selectedSource() const;
    bool original() const { return m_original; }
    void setOriginal(bool on);
    bool canPaste() const { return m_canPaste; }
    const QList<PendingImage> &items() const { return m_items; }

    void append(const QList<PendingImage> &images);
    // Puts `images` in place of the staged list.
    void replace(const QList<PendingImage> &images);
    // Empties the list and hands its records over.
    QList<PendingImage> takeAll();

    // A fresh review: compressed, the first image shown, the paste offer read.
    Q_INVOKABLE void shown();
    // Shows image `index` large; ignored for bytes that are no image.
    Q_INVOKABLE void select(int index);
    // The remove badge: drops image `index`; the last one asks to cancel.
    Q_INVOKABLE void remove(int index);
    // The add tile's "Paste": appends the clipboard's image and shows it.
    Q_INVOKABLE void pasteAdd();

Q_SIGNALS:
    void countChanged();
    void selectedChanged();
    void originalChanged();
    void canPasteChanged();
    void cancelRequested();

private:
    void setSelected(int index);
    void setCanPaste(bool on);
    void clampSelection();

    struct Row {
        bool readable = false;
    };
    QList<PendingImage> m_items;
    QList<Row> m_rows;
    int m_selected = 0;
    bool m_original = false;
    bool m_canPaste = false;
};

class FileReviewModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the compose controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, IconRole, SizeRole };
    explicit FileReviewModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    const QList<PendingFile> &items() const { return m_items; }
    void append(const QList<PendingFile> &files);
    QList<PendingFile> takeAll();

    // A row's remove button: drops the record with `id`; the last one asks to cancel.
    Q_INVOKABLE void remove(const QString &id);

Q_SIGNALS:
    void countChanged();
    void cancelRequested();

private:
    QList<PendingFile> m_items;
};
