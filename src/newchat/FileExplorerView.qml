pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.NewChat

// The host file browser of one conversation: a stack of folder levels rooted at
// its working folder ("Files"), with the file viewer on top of a level. Every
// level and viewer saves through the one saver, whose overlay covers it all.
FocusScope {
    id: root

    required property double chatId
    signal finished()

    implicitWidth: 460
    implicitHeight: 460

    FileSaver {
        id: fileSaver
        objectName: "fileSaver"
        store: Store
    }

    Component {
        id: levelPage
        FileLevelView {
            chatId: root.chatId
            saver: fileSaver
            onBack: stack.pop()
            onDone: root.finished()
            onOpenEntry: (entry) => stack.push(entry.isDir ? levelPage : viewerPage,
                                               entry.isDir ? { path: entry.path, title: entry.name }
                                                           : { path: entry.path, name: entry.name })
        }
    }
    Component {
        id: viewerPage
        FileViewerView {
            chatId: root.chatId
            saver: fileSaver
            onBack: stack.pop()
        }
    }

    StackView {
        id: stack
        objectName: "explorerStack"
        anchors.fill: parent
        focus: true
        Component.onCompleted: stack.push(levelPage, { path: "", title: "Files", isRoot: true }, StackView.Immediate)
    }

    FileSaveOverlay {
        anchors.fill: parent
        saver: fileSaver
    }
}
