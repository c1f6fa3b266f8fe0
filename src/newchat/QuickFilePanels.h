// The save and folder panels drawn with Qt Quick Dialogs in the window's
// palette (ThemedFileDialog, ThemedFolderDialog).
#pragma once

#include "platform/FilePanels.h"

#include <QPointer>

class QQmlEngine;

class QuickFilePanels : public FilePanels {
public:
    explicit QuickFilePanels(QQmlEngine *engine) : m_engine(engine) {}

    QCoro::Task<std::optional<QString>> proposeSaveFile(QString name) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QString acceptLabel) override;

    // Where the panels start: the downloads folder when it exists, else home.
    static QString startFolder();

private:
    QCoro::Task<std::optional<QString>> run(QString source, QVariantMap properties, QByteArray urlProperty);

    QPointer<QQmlEngine> m_engine;
};
