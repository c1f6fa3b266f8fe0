import QtQuick
import Velloran.Components

// The Monitor screen of the left column.
EmptyContent {
    title: "Monitor"
    symbol: "waveform.path.ecg"
}
