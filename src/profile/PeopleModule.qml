import QtQuick
import Velloran.Components

// The people screen of the left column.
EmptyContent {
    title: Texts.l("People")
    symbol: "person.2.fill"
}
