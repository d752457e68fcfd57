import QtQuick
import QtTest
import Tavio.Shell
import Tavio.Test

// Click-through of the projection panel: speed bounds, pause and resume, and the end of projection.
TestCase {
    id: testCase
    name: "ProjectionPanel"
    when: windowShown
    width: 430
    height: 932
    visible: true

    Component {
        id: panelComponent
        ProjectionPanel {
            width: testCase.width
            height: testCase.height
            settings: Fixture.settings
            document: Fixture.document
        }
    }

    function init() {
        Fixture.reset();
    }

    function makePanel() {
        const panel = createTemporaryObject(panelComponent, testCase);
        verify(panel);
        waitForRendering(panel);
        return panel;
    }

    function test_speedStaysWithinItsBounds() {
        const panel = makePanel();
        Fixture.document.look.speed = 1.15;
        mouseClick(findChild(panel, "faster"));
        fuzzyCompare(Fixture.document.look.speed, 1.2, 1e-9);
        mouseClick(findChild(panel, "faster"));
        fuzzyCompare(Fixture.document.look.speed, 1.2, 1e-9);
        Fixture.document.look.speed = 0.1;
        mouseClick(findChild(panel, "slower"));
        fuzzyCompare(Fixture.document.look.speed, 0.05, 1e-9);
    }

    function test_pauseThenResume() {
        const panel = makePanel();
        const pause = findChild(panel, "pause");
        compare(pause.text, "Pause");
        mouseClick(pause);
        compare(Fixture.document.look.scroll, false);
        compare(pause.text, "Resume");
        mouseClick(pause);
        compare(Fixture.document.look.scroll, true);
        compare(pause.text, "Pause");
    }

    function test_endProjection() {
        Fixture.settings.isProjecting = true;
        Fixture.settings.isShowingSign = true;
        const panel = makePanel();
        mouseClick(findChild(panel, "endProjection"));
        compare(Fixture.settings.isShowingSign, false);
        compare(Fixture.settings.isProjecting, false);
    }
}
