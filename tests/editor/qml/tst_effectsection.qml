import QtQuick
import QtTest
import Tavio.App
import Tavio.Editor
import Tavio.Model
import Tavio.EditorTest

// The Effect section of the Create tab, clicked through and read back from the store.
TestCase {
    id: testCase
    name: "EffectSection"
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
        TestStores.settings.editorSection = AppSections.EditorSection.effect;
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

    function test_effectControls() {
        mouseClick(control("glowingSwitch"));
        verify(TestStores.storedLook().glowing);
        mouseClick(control("blinkingSwitch"));
        verify(TestStores.storedLook().blinking);
        mouseClick(control("sunlightSwitch"));
        verify(TestStores.storedLook().sunlight);
        mouseClick(control("shareButton"));
        tryVerify(() => control("shareMenu").opened);
        mouseClick(control("shareCopyText"));
        compare(TestStores.clipboardText(), "Welcome to Tavio!");
        verify(control("copiedTip").visible);
        compare(control("copiedTip").text, "Copied");
        verify(TestStores.notices.statusMessage === undefined);
        mouseClick(control("projectButton"));
        verify(TestStores.settings.isProjecting);
        verify(TestStores.settings.isShowingSign);
    }

    // The share menu's picture is the preview's frame at twice its points; the e-mail carries the text alone,
    // every character the body could end at encoded.
    function test_shareMenu() {
        TestStores.clearClipboard();
        // Paused, the text stands in the middle, so the picture cannot catch it scrolled out of view.
        tab.controller.previewPaused = true;
        const canvas = findChild(tab, "previewCanvas");
        mouseClick(control("shareButton"));
        tryVerify(() => control("shareMenu").opened);
        mouseClick(control("shareCopyPicture"));
        compare(TestStores.clipboardImageSize(), Qt.size(2 * canvas.width, 2 * canvas.height));
        verify(TestStores.clipboardImageIsDrawn());
        compare(control("copiedTip").text, "Copied");
        TestStores.document.look.text = "Sale & more = 50% off #1 + extra";
        mouseClick(control("shareButton"));
        tryVerify(() => control("shareMenu").opened);
        mouseClick(control("shareMail"));
        const mail = TestStores.openedMail();
        compare(mail[mail.length - 1], "mailto:?body=Sale%20%26%20more%20%3D%2050%25%20off%20%231%20%2B%20extra");
    }

    function test_overlayPictureAndReset() {
        verify(!control("clearOverlayImageButton").visible);
        mouseClick(control("addImageButton"));
        const dialog = control("overlayImageDialog");
        verify(dialog.visible);
        dialog.reject();
        verify(tab.imports.pickOverlayImage(TestStores.writePicture("logo.png")));
        verify(control("clearOverlayImageButton").visible);
        verify(TestStores.hasStoredPicture("tavio.overlayImage"));
        mouseClick(control("clearOverlayImageButton"));
        verify(!TestStores.hasStoredPicture("tavio.overlayImage"));
        tab.imports.pickOverlayImage(TestStores.writePicture("logo.png"));
        TestStores.document.look.text = "Closed";
        mouseClick(control("glowingSwitch"));
        mouseClick(control("resetButton"));
        compare(TestStores.storedLook().text, "Welcome to Tavio!");
        verify(!TestStores.storedLook().glowing);
        verify(!TestStores.hasStoredPicture("tavio.overlayImage"));
    }

    function test_publish() {
        const button = control("publishButton");
        compare(button.text, "Publish to Gallery");
        mouseClick(button);
        tryCompare(tab.controller, "isPublishing", false);
        compare(button.text, "Publish to Gallery");
        verify(button.enabled);
        compare(TestStores.storedSavedCount(), 1);
        verify(TestStores.notices.statusMessage !== undefined);
    }
}
