import QtQuick
import QtTest
import Tavio.App
import Tavio.Editor
import Tavio.Model
import Tavio.EditorTest

// The frame of the Create tab and its Text section, clicked through and read back from the store.
TestCase {
    id: testCase
    name: "TextSection"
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

    function test_typingStoresTheTextAndTheFieldHasFocus() {
        const field = control("textField");
        verify(field.activeFocus);
        mouseClick(control("clearTextButton"));
        compare(TestStores.storedLook().text, "");
        compare(field.placeholderText, "Welcome to Tavio!");
        field.forceActiveFocus();
        keyClick("H");
        keyClick("i");
        compare(TestStores.storedLook().text, "Hi");
        field.insert(field.length, "x".repeat(400));
        compare(TestStores.storedLook().text.length, 360);
        compare(TestStores.notices.statusMessage, "Text capped at 360 characters for smooth LED Play.");
    }

    function test_previewButtonsAndPlay() {
        const pause = control("pauseButton");
        compare(pause.Accessible.name, "Pause preview");
        mouseClick(pause);
        compare(pause.Accessible.name, "Resume preview");
        compare(pause.symbol, "play.fill");
        verify(!control("previewCanvas").look.scroll);
        verify(TestStores.storedLook().scroll);
        TestStores.settings.isProjecting = true;
        mouseClick(control("playCoverButton"));
        verify(TestStores.settings.isShowingSign);
        verify(TestStores.settings.isProjecting);
        TestStores.settings.isShowingSign = false;
        mouseClick(control("playButton"));
        verify(TestStores.settings.isShowingSign);
        verify(!TestStores.settings.isProjecting);
        TestStores.settings.isShowingSign = false;
        control("textField").forceActiveFocus();
        keyClick(Qt.Key_Return, Qt.ControlModifier);
        verify(TestStores.settings.isShowingSign);
    }

    function test_controlsRow() {
        const direction = control("directionButton");
        compare(direction.Accessible.name, "Right to left");
        mouseClick(direction);
        compare(TestStores.storedLook().direction, SignOptions.ScrollDirection.topToBottom);
        compare(direction.Accessible.name, "Top to bottom");
        mouseClick(control("boldButton"));
        verify(!TestStores.storedLook().bold);
        mouseClick(control("flipButton"));
        verify(TestStores.storedLook().flipVertical);
        mouseClick(control("mirrorButton"));
        verify(TestStores.storedLook().mirror);
        mouseClick(control("saveButton"));
        compare(TestStores.storedSavedCount(), 1);
        keyClick(Qt.Key_S, Qt.ControlModifier);
        compare(TestStores.storedSavedCount(), 2);
        mouseClick(control("importButton"));
        verify(tab.imports.isImportingText);
        verify(control("textDialog").visible);
    }

    function test_sectionChips() {
        keyClick(Qt.Key_O, Qt.ControlModifier);
        verify(tab.imports.isImportingText);
        verify(control("textDialog").visible);
        control("textDialog").reject();
        verify(!tab.imports.isImportingText);
        mouseClick(control("sectionChip_Effect"));
        compare(TestStores.settings.editorSection, AppSections.EditorSection.effect);
        verify(findChild(tab, "effectSection"));
        verify(control("sectionChip_Effect").selected);
        verify(!control("sectionChip_Text").selected);
        mouseClick(control("sectionChip_Text"));
        verify(findChild(tab, "textSection"));
    }

    function test_textSectionControls() {
        mouseClick(control("outlineSwitch"));
        verify(TestStores.storedLook().outline);
        mouseClick(control("shadowSwitch"));
        verify(TestStores.storedLook().shadow);
        mouseClick(control("paletteChips_Fire"));
        compare(TestStores.storedLook().textPalette, SignOptions.TextPalette.fire);
        // A swatch sets the colour and puts the palette back to solid.
        mouseClick(control("textColors_1"));
        compare(TestStores.storedLook().textColor.red, 1);
        compare(TestStores.storedLook().textColor.blue, 1);
        compare(TestStores.storedLook().textPalette, SignOptions.TextPalette.solid);
        verify(control("textColors_1").ringed);
        verify(!control("textColors_0").ringed);
        const slider = control("sizeSlider");
        slider.forceActiveFocus();
        keyClick(Qt.Key_Right);
        compare(TestStores.storedLook().sizePercent, 101);
        for (let i = 0; i < 200; ++i)
            keyClick(Qt.Key_Right);
        compare(TestStores.storedLook().sizePercent, 200);
        const picker = control("fontPicker");
        picker.forceActiveFocus();
        keyClick(Qt.Key_Down);
        compare(TestStores.storedLook().font, SignOptions.SignFont.condensed);
        verify(!control("removeFontButton").visible);
        verify(!control("importFontButton").enabled);
        tab.fonts.fontURL = "   ";
        verify(!control("importFontButton").enabled);
        tab.fonts.fontURL = "fonts.example/a.ttf";
        verify(control("importFontButton").enabled);
        compare(control("importFontButton").text, "Import font");
        mouseClick(control("importTextButton"));
        verify(tab.imports.isImportingText);
    }

    function test_importedFontsInThePicker() {
        const picker = control("fontPicker");
        compare(picker.count, 6);
        const id = TestStores.addFont("Lobster");
        compare(picker.count, 7);
        tab.fonts.chooseFont("custom:" + id);
        compare(TestStores.storedLook().customFontID, id);
        compare(picker.currentText, "Lobster");
        const remove = control("removeFontButton");
        verify(remove.visible);
        mouseClick(remove);
        compare(picker.count, 6);
        verify(TestStores.storedLook().customFontID === undefined);
        compare(picker.currentText, "Bold");
    }

    function test_everyControlOfTheFrameIsReachedWithTab() {
        const wanted = ["textField", "playButton", "boldButton", "directionButton", "flipButton", "mirrorButton", "importButton", "saveButton", "sectionChip_Background", "importTextButton", "fontPicker", "fontURLField", "sizeSlider", "textColors_3", "paletteChips_Ice", "outlineSwitch", "shadowSwitch", "pauseButton", "clearTextButton", "playCoverButton"];
        const seen = {};
        control("textField").forceActiveFocus();
        for (let i = 0; i < 60; ++i) {
            const item = testCase.Window.activeFocusItem;
            let named = item;
            while (named && named.objectName === "")
                named = named.parent;
            if (named)
                seen[named.objectName] = true;
            keyClick(Qt.Key_Tab);
        }
        for (const name of wanted)
            verify(seen[name], name);
    }
}
