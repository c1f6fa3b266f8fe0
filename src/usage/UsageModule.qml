import QtQuick
import Velloran.Components

// The AI usage screen of the left column.
EmptyContent {
    title: "AI Usage"
    symbol: "gauge.with.dots.needle.67percent"
}
