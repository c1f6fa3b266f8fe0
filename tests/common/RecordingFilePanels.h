// FilePanels for tests: records each panel asked for and answers with the
// scripted path (none: the user cancelled).
#pragma once

#include "platform/FilePanels.h"

#include <QStringList>

#include <functional>

class RecordingFilePanels : public FilePanels {
public:
    QCoro::Task<std::optional<QString>> proposeSaveFile(QString name) override
    {
        calls << QStringLiteral("proposeSaveFile(%1)").arg(name);
        if (onAsk)
            onAsk();
        co_return saveAnswer;
    }
    QCoro::Task<std::optional<QString>> chooseFolder(QString acceptLabel) override
    {
        calls << QStringLiteral("chooseFolder(%1)").arg(acceptLabel);
        if (onAsk)
            onAsk();
        co_return folderAnswer;
    }

    QStringList calls;
    std::optional<QString> saveAnswer;
    std::optional<QString> folderAnswer;
    std::function<void()> onAsk;  // runs as each panel is asked for
};
