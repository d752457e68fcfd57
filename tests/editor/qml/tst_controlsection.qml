import QtQuick
import QtTest
import Tavio.App
import Tavio.Editor
import Tavio.Model
import Tavio.EditorTest

// The Control section of the Create tab, clicked through and read back from the store.
TestCase {
    id: testCase
    name: "ControlSection"
    width: 430
    height: 1700
    visible: true
    when: windowShown

    Component {
        id: tabComponent
        CreateTab {
            width: testCase.width
            height: testCase.height
        }
    }

    property CreateTab tab: null

    function init() {
        TestStores.restart();
        TestStores.settings.editorSection = AppSections.EditorSection.control;
        tab = createTemporaryObject(tabComponent, testCase, {
                "settings": TestStores.settings,
                "document": TestStores.document
            });
        verify(tab);
        waitForRendering(tab);
    }

    function control(name) {
        const item = findChild(tab, name);
        verify(item, name);
        return item;
    }

    // The wheel moves a slider once it has the focus; before that it is the page's, and the slider stays.
    function test_wheelMovesAFocusedSlider() {
        const slider = control("speedSlider");
        const before = TestStores.storedLook().speed;
        mouseWheel(slider, slider.width / 2, slider.height / 2, 0, -120);
        compare(TestStores.storedLook().speed, before);
        slider.forceActiveFocus();
        mouseWheel(slider, slider.width / 2, slider.height / 2, 0, -120);
        verify(TestStores.storedLook().speed < before);
        mouseWheel(slider, slider.width / 2, slider.height / 2, 0, 240);
        verify(TestStores.storedLook().speed > before);
    }

    function test_finishSegmentsShareTheWidth() {
        const picker = control("finishPicker");
        const widths = picker.options.map(option => control("finishPicker_" + option.label).width);
        for (const width of widths)
            fuzzyCompare(width, widths[0], 0.5);
    }

    function test_controlControls() {
        mouseClick(control("mirroringSwitch"));
        verify(TestStores.storedLook().mirror);
        const slider = control("speedSlider");
        slider.forceActiveFocus();
        for (let i = 0; i < 40; ++i)
            keyClick(Qt.Key_Left);
        compare(TestStores.storedLook().speed, 0.05);
        for (let i = 0; i < 400; ++i)
            keyClick(Qt.Key_Right);
        compare(TestStores.storedLook().speed, 1.2);
        mouseClick(control("finishPicker_Flash"));
        compare(TestStores.storedLook().finishEvent, SignOptions.FinishEvent.flash);
        mouseClick(control("stopSwitch"));
        verify(TestStores.storedLook().stopAfterLoop);
        mouseClick(control("lockingSwitch"));
        verify(!TestStores.storedLook().lockingEnabled);
        mouseClick(control("directionChips_Auto"));
        compare(TestStores.storedLook().direction, SignOptions.ScrollDirection.auto_);
        control("directionChips_Corner ↙").clicked();
        compare(TestStores.storedLook().direction, SignOptions.ScrollDirection.topRightToBottomLeft);
        mouseClick(control("scrollSwitch"));
        verify(!TestStores.storedLook().scroll);
    }

    // Each control's checked state as assistive technology reads it, from the first showing and after a change.
    function test_checkedStateReachesAssistiveTechnology_data() {
        return [{
                "tag": "switch",
                "choose": "stopSwitch",
                "was": ""
            }, {
                "tag": "segmented picker",
                "choose": "finishPicker_Flash",
                "was": "finishPicker_None"
            }, {
                "tag": "option chips",
                "choose": "directionChips_Auto",
                "was": "directionChips_Right to left"
            },];
    }

    function test_checkedStateReachesAssistiveTechnology(data) {
        const chosen = control(data.choose);
        verify(TestStores.accessible(chosen).checkable, data.choose);
        verify(!TestStores.accessible(chosen).checked, data.choose);
        if (data.was !== "")
            verify(TestStores.accessible(control(data.was)).checked, data.was);
        mouseClick(chosen);
        verify(TestStores.accessible(chosen).checked, data.choose);
        if (data.was !== "") {
            verify(TestStores.accessible(control(data.was)).checkable, data.was);
            verify(!TestStores.accessible(control(data.was)).checked, data.was);
        }
    }
}
