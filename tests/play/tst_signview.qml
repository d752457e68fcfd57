import QtQuick
import QtTest
import Tavio.Play
import PlayTest

// The real play screen, pressed and held with the mouse.
TestCase {
    id: testCase
    name: "SignView"
    when: windowShown
    width: 430
    height: 932

    // The test case item itself is never visible, so the screen goes straight into the window.
    Component {
        id: signView
        SignView {
            anchors.fill: parent
        }
    }

    function test_holdTheLockWithTheMouse() {
        Harness.settings.hasSeenLockHint = true;
        Harness.settings.isShowingSign = true;
        const view = createTemporaryObject(signView, testCase.Window.contentItem, {
                "settings": Harness.settings,
                "document": Harness.document
            });
        verify(view);
        verify(view.locked);
        verify(view.controller.shown);
        const lock = findChild(view, "lockControl");
        verify(lock);

        // A click away from the lock does nothing.
        mouseClick(view, view.width / 2, view.height / 2);
        Harness.advance(1000);
        verify(Harness.settings.isShowingSign);
        mousePress(lock, lock.width / 2, lock.height / 2);
        compare(view.controller.holdProgress, 1 / 12);
        Harness.advance(300);
        compare(view.controller.holdProgress, 7 / 12);
        verify(Harness.settings.isShowingSign);
        Harness.advance(300);
        verify(!Harness.settings.isShowingSign);
        mouseRelease(lock, lock.width / 2, lock.height / 2);
        compare(view.controller.holdProgress, 0);
    }

    function test_liftedEarlyStays() {
        Harness.settings.hasSeenLockHint = true;
        Harness.settings.isShowingSign = true;
        const view = createTemporaryObject(signView, testCase.Window.contentItem, {
                "settings": Harness.settings,
                "document": Harness.document
            });
        const lock = findChild(view, "lockControl");
        mousePress(lock, 10, 10);
        Harness.advance(300);
        mouseRelease(lock, 10, 10);
        compare(view.controller.holdProgress, 0);
        Harness.advance(1000);
        verify(Harness.settings.isShowingSign);
    }
}
