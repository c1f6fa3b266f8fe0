import QtQuick
import Velloran.Components

// The own profile screen of the left column.
EmptyContent {
    title: Texts.l("Profile")
    symbol: "person.crop.circle.fill"
}
