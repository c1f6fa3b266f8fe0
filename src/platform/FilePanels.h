// The panels that ask the user where host files go: a save panel for one file
// and a folder panel for several. The app's implementation draws them with Qt
// Quick (QuickFilePanels in the new-conversation screens); tests install a
// recorder that answers as scripted.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class FilePanels {
public:
    virtual ~FilePanels() = default;

    // A save panel proposing `name`: the chosen local path, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> proposeSaveFile(QString name) = 0;
    // A folder panel whose confirming button reads `acceptLabel`: the chosen
    // folder's local path, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QString acceptLabel) = 0;

    // The panels in force; none until the app or a test sets them.
    static void setShared(std::shared_ptr<FilePanels> panels) { sharedSlot() = std::move(panels); }
    static std::shared_ptr<FilePanels> shared() { return sharedSlot(); }

private:
    static std::shared_ptr<FilePanels> &sharedSlot()
    {
        static std::shared_ptr<FilePanels> slot;
        return slot;
    }
};
