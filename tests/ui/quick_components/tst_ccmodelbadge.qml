import QtQuick
import QtTest
import Velloran.Components

Item {
    id: host
    width: 300
    height: 100

    Component {
        id: badgeComponent
        CCModelBadge {}
    }
    Component {
        id: narrowComponent
        Item {
            width: 10
            height: 20
            clip: false
            property alias badge: inner
            CCModelBadge { id: inner; model: "claude-opus-4-8"; effort: "high" }
        }
    }

    TestCase {
        name: "CCModelBadge"
        when: windowShown

        function test_texts_data() {
            return [
                { tag: "empty model", model: "", effort: "medium", text: " med" },
                { tag: "bracket", model: "[", effort: "medium", text: "[ med" },
                { tag: "low", model: "claude-haiku-4-5-20251001", effort: "low", text: "Haiku 4.5 low" },
                { tag: "medium", model: "claude-opus-4-8[1m]", effort: "medium", text: "Opus 4.8 med" },
                { tag: "high", model: "claude-opus-4-8", effort: "high", text: "Opus 4.8 high" },
                { tag: "xhigh", model: "claude-opus-4-8", effort: "xhigh", text: "Opus 4.8 xhi" },
                { tag: "max", model: "claude-opus-4-8", effort: "max", text: "Opus 4.8 max" },
            ];
        }
        function test_texts(data) {
            const badge = createTemporaryObject(badgeComponent, host, { model: data.model, effort: data.effort });
            const label = findChild(badge, "badgeText");
            compare(label.text, data.text);
            compare(label.color, Qt.rgba(0, 0, 0, 0.8));
            compare(badge.color, Theme.effortTint(data.effort));
            compare(label.font.pixelSize, 9);
            compare(label.font.weight, Font.DemiBold);
            compare(badge.width, label.implicitWidth + 10);
            compare(badge.height, label.implicitHeight + 2);
        }

        function test_tints() {
            function near(a, r, g, b) { return Math.abs(a.r - r) < 0.01 && Math.abs(a.g - g) < 0.01 && Math.abs(a.b - b) < 0.01; }
            verify(near(Theme.effortTint("low"), 1.0, 0.95, 0.65));
            verify(near(Theme.effortTint("medium"), 0.98, 0.8, 0.22));
            verify(near(Theme.effortTint("high"), 1.0, 0.58, 0.18));
            verify(near(Theme.effortTint("xhigh"), 1.0, 0.48, 0.44));
            verify(near(Theme.effortTint("max"), 0.88, 0.18, 0.18));
        }

        function test_keepsFullWidthInNarrowContainer() {
            const holder = createTemporaryObject(narrowComponent, host);
            const label = findChild(holder.badge, "badgeText");
            verify(holder.badge.width > 10);
            compare(holder.badge.width, label.implicitWidth + 10);
            compare(label.truncated, false);
        }
    }
}
