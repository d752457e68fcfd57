import QtQuick
import QtTest
import Tavio.App
import Tavio.Editor
import Tavio.Model
import Tavio.EditorTest

// The Background section of the Create tab, clicked through and read back from the store.
TestCase {
    id: testCase
    name: "BackgroundSection"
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
        TestStores.settings.editorSection = AppSections.EditorSection.background;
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

    function test_backgroundControls() {
        mouseClick(control("modePicker_HD"));
        compare(TestStores.storedLook().mode, SignOptions.RenderMode.hd);

        // No color is ringed on opaque black; the white preset alone on white.
        verify(control("backgroundColors_noColor").ringed);
        verify(!control("backgroundColors_0").ringed);
        const slider = control("brightnessSlider");
        slider.forceActiveFocus();
        for (let i = 0; i < 30; ++i)
            keyClick(Qt.Key_Left);
        compare(TestStores.storedLook().backgroundBrightness, 0.1);
        mouseClick(control("backgroundColors_1"));
        compare(TestStores.storedLook().backgroundColor.green, 1);
        compare(TestStores.storedLook().backgroundBrightness, 1);
        verify(control("backgroundColors_1").ringed);
        verify(!control("backgroundColors_noColor").ringed);
        mouseClick(control("backgroundColors_noColor"));
        compare(TestStores.storedLook().backgroundColor.green, 0);
        compare(TestStores.storedLook().backgroundColor.opacity, 1);
        mouseClick(control("backgroundStyleChips_Stars"));
        compare(TestStores.storedLook().backgroundStyle, SignOptions.BackgroundStyle.stars);
        const galaxy = control("backgroundStyleChips_Galaxy");
        galaxy.clicked();
        compare(TestStores.storedLook().backgroundStyle, SignOptions.BackgroundStyle.starWars);
        verify(galaxy.selected);
        mouseClick(control("backgroundMotionChips_Rings"));
        compare(TestStores.storedLook().backgroundMotion, SignOptions.BackgroundMotion.expandingRings);
        mouseClick(control("frameChips_Neon"));
        compare(TestStores.storedLook().frame, SignOptions.FrameStyle.neon);
        mouseClick(control("overlayChips_Scan"));
        compare(TestStores.storedLook().overlay, SignOptions.OverlayStyle.scanlines);
        mouseClick(control("shapeChips_Heart"));
        compare(TestStores.storedLook().pixelShape, SignOptions.PixelShape.heart);
    }

    // A look chosen elsewhere (a template, a saved creation) scrolls each row to its selected chip.
    function test_selectedChipScrollsIntoView() {
        const row = control("frameChips");
        const options = row.options;
        const far = options[options.length - 1];
        verify(row.contentWidth > row.width, "the frames do not all fit");
        TestStores.document.look.frame = far.value;
        const chip = control("frameChips_" + far.label);
        tryVerify(() => chip.x >= row.contentX && chip.x + chip.width <= row.contentX + row.width);
        TestStores.document.look.frame = options[0].value;
        tryCompare(row, "contentX", 0);
    }

    // Segmented pickers read as one control: every segment the width of the others.
    function test_segmentsShareTheWidth() {
        const picker = control("modePicker");
        const widths = picker.options.map(option => control("modePicker_" + option.label).width);
        verify(widths.length > 1);
        for (const width of widths)
            fuzzyCompare(width, widths[0], 0.5);
        verify(widths[0] * widths.length > picker.width * 0.9);
    }

    function test_backgroundPicture() {
        verify(!control("clearBackgroundImageButton").visible);
        mouseClick(control("backgroundImageButton"));
        const dialog = control("backgroundImageDialog");
        verify(dialog.visible);
        dialog.reject();
        verify(tab.imports.pickBackgroundImage(TestStores.writePicture("sky.png")));
        verify(control("clearBackgroundImageButton").visible);
        verify(TestStores.hasStoredPicture("tavio.backgroundImage"));
        mouseClick(control("clearBackgroundImageButton"));
        verify(!TestStores.hasStoredPicture("tavio.backgroundImage"));
        verify(!control("clearBackgroundImageButton").visible);
    }
}
