import QtQuick
import Velloran.Components

// The background of a conversation's message area.
Rectangle {
    color: Theme.chatBackground
}
