import QtQuick
import QtTest
import Velloran.Components

Item {
    id: host
    width: 300
    height: 100

    Component {
        id: barComponent
        BuildProgressBar { width: 200 }
    }

    TestCase {
        name: "BuildProgressBar"
        when: windowShown

        function makeBar(props) {
            const bar = createTemporaryObject(barComponent, host, props);
            verify(bar);
            return bar;
        }

        function test_fillWidths_data() {
            return [
                { tag: "below zero", percent: -5, fill: 6 },
                { tag: "zero", percent: 0, fill: 6 },
                { tag: "forty", percent: 40, fill: 80 },
                { tag: "above hundred", percent: 140, fill: 200 },
            ];
        }
        function test_fillWidths(data) {
            const bar = makeBar({ percent: data.percent, building: true });
            const fill = findChild(bar, "fill");
            tryCompare(fill, "width", data.fill, 2000);
            verify(fill.visible);
            verify(!findChild(bar, "segment").visible);
            compare(bar.height, 3);
        }

        function test_trackOnly() {
            const bar = makeBar({ building: false });
            const track = findChild(bar, "track");
            compare(track.opacity, 0.18);
            compare(track.width, 200);
            compare(findChild(bar, "fill").width, 0);
            verify(!findChild(bar, "segment").visible);
        }

        function test_sweepRestartsFromTheLeft() {
            const bar = makeBar({ building: true });
            const segment = findChild(bar, "segment");
            verify(segment.visible);
            compare(segment.width, 70);
            // Sample the travel: it only grows within a cycle, stays between -70 and
            // 200, and drops back to the left at the start of the next one.
            let last = segment.x;
            let rose = false;
            let restarted = false;
            for (let i = 0; i < 60 && !restarted; ++i) {
                wait(50);
                verify(segment.x >= -70 && segment.x <= 200, "x " + segment.x);
                if (segment.x > last)
                    rose = true;
                if (rose && segment.x < last - 100)
                    restarted = true;
                last = segment.x;
            }
            verify(rose);
            verify(restarted);
        }

        function test_percentReplacesSegment() {
            const bar = makeBar({ building: true });
            verify(findChild(bar, "segment").visible);
            bar.percent = 40;
            verify(!findChild(bar, "segment").visible);
            tryCompare(findChild(bar, "fill"), "width", 80, 2000);
            bar.percent = undefined;
            verify(findChild(bar, "segment").visible);
            verify(!findChild(bar, "fill").visible);
        }

        function test_narrowBarFilledWhole() {
            const bar = makeBar({ percent: 10, building: true });
            bar.width = 4;
            const fill = findChild(bar, "fill");
            tryVerify(() => fill.width >= 4, 2000);
            verify(bar.clip);
        }
    }
}
