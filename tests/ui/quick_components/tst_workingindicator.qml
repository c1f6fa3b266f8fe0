import QtQuick
import QtTest
import Velloran.Components

Item {
    id: host
    width: 300
    height: 100

    Component {
        id: indicatorComponent
        WorkingIndicator { height: 12; color: "red" }
    }

    TestCase {
        name: "WorkingIndicator"
        when: windowShown

        function test_geometryAndMotion() {
            const ind = createTemporaryObject(indicatorComponent, host);
            // Bars 2.5 wide (0.2 x 12 = 2.4 < 2.5), gaps 2 (0.16 x 12 < 2): 5 x 2.5 + 4 x 2.
            compare(ind.implicitWidth, 20.5);
            compare(FrameClock.users > 0, true);
            const t0 = ind.t;
            tryVerify(() => ind.t !== t0, 2000);
            ind.visible = false;
            compare(ind.clockHeld, false);
            ind.visible = true;
            compare(ind.clockHeld, true);
        }

        function test_clockReleasedWhenGone() {
            const before = FrameClock.users;
            const ind = createTemporaryObject(indicatorComponent, host);
            compare(FrameClock.users, before + 1);
            ind.destroy();
            tryCompare(FrameClock, "users", before);
        }
    }
}
