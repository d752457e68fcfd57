import QtQuick
import QtQuick.Controls
import QtTest
import Tavio.App
import Tavio.Shell
import Tavio.Templates
import Tavio.Test

// Click-throughs of the root screen: tabs, the Saved tab, the Templates tab and the notice.
TestCase {
    id: testCase
    name: "EditorView"
    when: windowShown
    visible: true

    width: 1920
    height: 1080

    Component {
        id: viewComponent
        EditorView {
            width: 430
            height: 932
            settings: Fixture.settings
            document: Fixture.document
            notices: Fixture.notices
            gallerySession: Fixture.gallerySession
        }
    }

    function init() {
        Fixture.reset();
    }

    function makeView(width, height) {
        const view = createTemporaryObject(viewComponent, testCase, width ? {
                "width": width,
                "height": height
            } : {});
        verify(view);
        waitForRendering(view);
        return view;
    }

    function tabButton(view, label) {
        const button = findChild(view, "tab." + label);
        verify(button, label);
        return button;
    }

    function test_tabsFollowTheStore() {
        const view = makeView();
        mouseClick(tabButton(view, "Templates"));
        compare(Fixture.settings.selectedTab, AppSections.RootTab.templates);
        verify(tabButton(view, "Templates").checked);
        verify(!tabButton(view, "Create").checked);
        mouseClick(tabButton(view, "Account"));
        compare(Fixture.settings.selectedTab, AppSections.RootTab.account);
        Fixture.settings.selectedTab = AppSections.RootTab.saved;
        verify(tabButton(view, "Saved").checked);
    }

    function test_openingASavedCreationShowsCreate() {
        Fixture.save("older");
        Fixture.save("newer");
        Fixture.document.look.text = "edited";
        const view = makeView();
        mouseClick(tabButton(view, "Saved"));
        const list = findChild(view, "savedList");
        waitForRendering(list);
        tryVerify(() => list.itemAtIndex(1) !== null);
        mouseClick(list.itemAtIndex(1));
        compare(Fixture.lookText(), "older");
        compare(Fixture.settings.selectedTab, AppSections.RootTab.create);
        verify(tabButton(view, "Create").checked);
        verify(!tabButton(view, "Saved").checked);
    }

    function test_deletingTheLastCreationShowsTheEmptyText() {
        Fixture.save("first");
        Fixture.save("second");
        const view = makeView();
        mouseClick(tabButton(view, "Saved"));
        const list = findChild(view, "savedList");
        const empty = findChild(view, "savedEmpty");
        verify(!empty.visible);
        tryVerify(() => list.itemAtIndex(0) !== null);

        // The Delete key removes the selected row.
        list.forceActiveFocus();
        keyClick(Qt.Key_Down);
        compare(list.currentIndex, 0);
        keyClick(Qt.Key_Delete);
        compare(Fixture.savedCount(), 1);

        // Swiping the last row open and tapping Delete removes it, with no error from the swipe item.
        failOnWarning(/TypeError/);
        tryVerify(() => list.itemAtIndex(0) !== null && list.itemAtIndex(0).title === "first");
        const row = list.itemAtIndex(0);
        waitForRendering(row);
        mouseDrag(row, row.width * 0.6, row.height / 2, -row.width * 0.5, 0);
        tryCompare(row.swipe, "complete", true);
        const right = row.swipe.rightItem;
        waitForRendering(right);
        mouseClick(right, right.width / 3, right.height / 2);
        tryVerify(() => Fixture.savedCount() === 0);
        verify(empty.visible);
    }

    function savedList(view) {
        mouseClick(tabButton(view, "Saved"));
        const list = findChild(view, "savedList");
        waitForRendering(list);
        tryVerify(() => list.itemAtIndex(1) !== null);
        return list;
    }

    function test_rightClickOrLongPressOnlyOpensTheMenu_data() {
        return [{
                "tag": "right click",
                "longPress": false
            }, {
                "tag": "long press",
                "longPress": true
            },];
    }

    function test_rightClickOrLongPressOnlyOpensTheMenu(data) {
        Fixture.save("older");
        Fixture.save("newer");
        Fixture.document.look.text = "edited";
        const view = makeView();
        const list = savedList(view);
        const menu = findChild(view, "savedMenu");
        verify(menu);
        const row = list.itemAtIndex(1);
        if (data.longPress) {
            mousePress(row, row.width / 2, row.height / 2);
            tryCompare(menu, "opened", true);
            mouseRelease(row, row.width / 2, row.height / 2);
        } else {
            mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton);
            tryCompare(menu, "opened", true);
        }
        // Nothing opened: the edits stay, the tab stays, and the menu is for the row pressed.
        compare(Fixture.lookText(), "edited");
        compare(Fixture.settings.selectedTab, AppSections.RootTab.saved);
        compare(list.currentIndex, 1);
        compare(Fixture.savedCount(), 2);
        verify(menu.opened);

        // Another tab closes the menu with nothing deleted.
        mouseClick(tabButton(view, "Create"));
        tryCompare(menu, "visible", false);
        compare(Fixture.savedCount(), 2);
        compare(Fixture.lookText(), "edited");
    }

    function test_theMenuDeletesTheRowItWasOpenedFor() {
        Fixture.save("older");
        Fixture.save("newer");
        const view = makeView();
        const list = savedList(view);
        const menu = findChild(view, "savedMenu");
        const row = list.itemAtIndex(1);
        mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton);
        tryCompare(menu, "opened", true);
        const item = menu.itemAt(0);
        compare(item.text, "Delete");
        waitForRendering(item);
        mouseClick(item);
        tryCompare(menu, "visible", false);
        compare(Fixture.savedCount(), 1);
        tryVerify(() => list.itemAtIndex(0) !== null && list.itemAtIndex(0).title === "newer");
        compare(Fixture.settings.selectedTab, AppSections.RootTab.saved);
    }

    function test_savedRowsByKeyboard() {
        Fixture.save("oldest");
        Fixture.save("older");
        Fixture.save("newer");
        Fixture.document.look.text = "edited";
        const view = makeView();
        const list = savedList(view);
        const menu = findChild(view, "savedMenu");
        compare(list.currentIndex, -1);

        // Tab from the tab bar reaches the list; the arrows move through its rows.
        tabButton(view, "Saved").forceActiveFocus();
        for (let i = 0; i < 8 && !list.activeFocus; ++i)
            keyClick(Qt.Key_Tab);
        verify(list.activeFocus);
        keyClick(Qt.Key_Down);
        compare(list.currentIndex, 0);
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Up);
        compare(list.currentIndex, 1);

        // The Menu key and Shift+F10 open the current row's menu; Escape closes it with the list still focused.
        keyClick(Qt.Key_Menu);
        tryCompare(menu, "opened", true);
        compare(menu.row, 1);
        keyClick(Qt.Key_Escape);
        tryCompare(menu, "visible", false);
        list.forceActiveFocus();
        keyClick(Qt.Key_F10, Qt.ShiftModifier);
        tryCompare(menu, "opened", true);
        keyClick(Qt.Key_Escape);
        tryCompare(menu, "visible", false);
        compare(Fixture.savedCount(), 3);
        compare(Fixture.lookText(), "edited");

        // Delete deletes the current row; Enter opens the one then current.
        list.forceActiveFocus();
        keyClick(Qt.Key_Delete);
        compare(Fixture.savedCount(), 2);
        tryVerify(() => list.itemAtIndex(1) !== null && list.itemAtIndex(1).title === "oldest");
        list.currentIndex = 1;
        keyClick(Qt.Key_Return);
        compare(Fixture.lookText(), "oldest");
        compare(Fixture.settings.selectedTab, AppSections.RootTab.create);
    }

    function test_tappingATemplateAppliesIt() {
        const view = makeView();
        mouseClick(tabButton(view, "Templates"));
        const list = findChild(view, "templateList");
        waitForRendering(list);
        // Row 3 is the first row of cards of the first category.
        tryVerify(() => list.itemAtIndex(3) !== null && list.itemAtIndex(3).item !== null);
        const row = list.itemAtIndex(3);
        const chosen = row.cards[1].look.text;
        verify(chosen !== Fixture.lookText());
        mouseClick(row, row.width * 0.75, 30);
        compare(Fixture.settings.selectedTab, AppSections.RootTab.create);
        compare(Fixture.lookText(), chosen);
        // The cloud use and the rank read that follow finish before the store may go.
        tryVerify(() => Object.keys(TemplateRanking.cloudRanks).length > 0);
    }

    function test_noticeIsClearedHoweverItCloses() {
        const view = makeView();
        const alert = findChild(view, "notice");
        verify(!alert.visible);
        Fixture.notices.statusMessage = "Published to gallery";
        tryCompare(alert, "opened", true);
        const ok = findChild(alert, "noticeOK");
        mouseClick(ok);
        tryCompare(alert, "visible", false);
        verify(!Fixture.hasNotice());
        Fixture.notices.statusMessage = "Second";
        tryCompare(alert, "opened", true);
        Fixture.notices.statusMessage = "Third replaces it";
        compare(alert.visible, true);
        keyClick(Qt.Key_Escape);
        tryCompare(alert, "visible", false);
        verify(!Fixture.hasNotice());
        Fixture.notices.statusMessage = "Again";
        tryCompare(alert, "opened", true);
    }

    function test_enterOrSpaceDismissesTheNotice_data() {
        return [{
                "tag": "Return",
                "key": Qt.Key_Return
            }, {
                "tag": "Enter",
                "key": Qt.Key_Enter
            }, {
                "tag": "Space",
                "key": Qt.Key_Space
            },];
    }

    function test_enterOrSpaceDismissesTheNotice(data) {
        const view = makeView();
        const alert = findChild(view, "notice");
        Fixture.notices.statusMessage = "Saved to your list";
        tryCompare(alert, "opened", true);
        const ok = findChild(alert, "noticeOK");
        tryVerify(() => ok.activeFocus);
        // Assistive technology reads the message itself and the button that closes it.
        const message = findChild(alert, "noticeMessage");
        compare(message.Accessible.name, "Saved to your list");
        compare(ok.Accessible.description, "Saved to your list");
        keyClick(data.key);
        tryCompare(alert, "visible", false);
        verify(!Fixture.hasNotice());
    }

    function test_playCoverFollowsProjection() {
        const view = makeView();
        const cover = findChild(view, "playCover");
        verify(cover);
        verify(!cover.visible);

        // "Project to TV / Display": the cover comes up with the panel.
        Fixture.settings.isProjecting = true;
        Fixture.settings.isShowingSign = true;
        tryCompare(cover, "visible", true);
        tryVerify(() => findChild(cover.contentItem, "endProjection") !== null);
        const end = findChild(cover.contentItem, "endProjection");
        waitForRendering(end);
        mouseClick(end);
        tryCompare(cover, "visible", false);
        compare(Fixture.settings.isProjecting, false);

        // Play from the text row then shows the play screen, not the panel.
        Fixture.settings.isProjecting = false;
        Fixture.settings.isShowingSign = true;
        tryCompare(cover, "visible", true);
        compare(cover.alternateContent, null);
        compare(findChild(cover.contentItem, "endProjection"), null);

        // Projection starting while the cover is up replaces its content.
        Fixture.settings.isProjecting = true;
        tryVerify(() => findChild(cover.contentItem, "endProjection") !== null);
        Fixture.settings.isShowingSign = false;
        tryCompare(cover, "visible", false);
    }

    // A view in the active window, which shortcuts need.
    function makeActiveView(width, height) {
        const view = makeView(width, height);
        view.Window.window.requestActivate();
        tryVerify(() => view.Window.window.active);
        return view;
    }

    // Item `inner`'s box in `outer`'s coordinates.
    function boxIn(inner, outer) {
        const p = inner.mapToItem(outer, 0, 0);
        return {
            "x": p.x,
            "y": p.y,
            "right": p.x + inner.width,
            "bottom": p.y + inner.height
        };
    }

    function test_layoutByWidth_data() {
        return [{
                "tag": "phone",
                "width": 430,
                "height": 932,
                "wide": false,
                "columns": 1,
                "cards": 2
            }, {
                "tag": "just narrow",
                "width": 899,
                "height": 700,
                "wide": false,
                "columns": 1,
                "cards": 2
            }, {
                "tag": "laptop",
                "width": 1280,
                "height": 800,
                "wide": true,
                "columns": 3,
                "cards": 5
            }, {
                "tag": "full HD",
                "width": 1920,
                "height": 1080,
                "wide": true,
                "columns": 4,
                "cards": 6
            },];
    }

    // Narrow windows keep the phone column; wide ones put the preview, at the sign screen's 16:9, beside the
    // sections, inside the window and clear of them, and lay Saved and Templates out in more columns.
    function test_layoutByWidth(data) {
        const view = makeView(data.width, data.height);
        const preview = findChild(view, "preview");
        const sections = findChild(view, "sectionsPane");
        const card = findChild(view, "sectionCard");
        const box = boxIn(preview, view);
        verify(box.x >= 0 && box.right <= view.width, "preview inside the window");
        verify(box.y >= 0 && box.bottom <= view.height, "preview inside the window");
        compare(findChild(view, "sidePane").visible, data.wide);
        if (data.wide) {
            fuzzyCompare(preview.width / preview.height, 16 / 9, 0.01);
            verify(preview.height > 300, "a large preview, not a strip");
            verify(box.right <= boxIn(sections, view).x, "the preview beside the sections, not under them");
            verify(boxIn(card, view).right <= view.width);
        } else {
            compare(preview.height, 160);
            verify(boxIn(card, view).y > box.bottom);
        }
        mouseClick(tabButton(view, "Saved"));
        compare(findChild(view, "savedList").columns, data.columns);
        mouseClick(tabButton(view, "Templates"));
        const list = findChild(view, "templateList");
        compare(list.cardColumns, data.cards);
        tryVerify(() => list.itemAtIndex(3) !== null);
        const row = list.itemAtIndex(3);
        compare(row.cards.length, data.cards);
        verify(boxIn(row, view).right <= view.width);
    }

    // Crossing the width where the layout changes keeps the tab, the section, the text and the field's focus.
    function test_switchingWidthKeepsTheState() {
        Fixture.settings.editorSection = AppSections.EditorSection.control;
        const view = makeView(430, 932);
        const field = findChild(view, "textField");
        const canvas = findChild(view, "previewCanvas");
        field.forceActiveFocus();
        keyClick(Qt.Key_A);
        const text = Fixture.lookText();
        for (const size of [[1280, 800], [430, 932], [1920, 1080]]) {
            view.width = size[0];
            view.height = size[1];
            waitForRendering(view);
            compare(findChild(view, "previewCanvas"), canvas);
            compare(findChild(view, "textField").text, text);
            verify(findChild(view, "textField").activeFocus);
            compare(Fixture.settings.editorSection, AppSections.EditorSection.control);
            verify(findChild(view, "controlSection") !== null);
            compare(Fixture.settings.selectedTab, AppSections.RootTab.create);
        }
        mouseClick(tabButton(view, "Saved"));
        view.width = 430;
        compare(Fixture.settings.selectedTab, AppSections.RootTab.saved);
        verify(tabButton(view, "Saved").checked);
    }

    function test_tabShortcuts_data() {
        return [{
                "tag": "Ctrl+2",
                "key": Qt.Key_2,
                "tab": AppSections.RootTab.templates
            }, {
                "tag": "Ctrl+3",
                "key": Qt.Key_3,
                "tab": AppSections.RootTab.saved
            }, {
                "tag": "Ctrl+4",
                "key": Qt.Key_4,
                "tab": AppSections.RootTab.account
            }, {
                "tag": "Ctrl+1",
                "key": Qt.Key_1,
                "tab": AppSections.RootTab.create
            },];
    }

    function test_tabShortcuts(data) {
        Fixture.settings.selectedTab = data.tab === AppSections.RootTab.create ? AppSections.RootTab.saved : AppSections.RootTab.create;
        const view = makeActiveView(1280, 800);
        keyClick(data.key, Qt.ControlModifier);
        compare(Fixture.settings.selectedTab, data.tab);
    }

    // Ctrl+F from any tab lands in the template search; typing narrows the cards to titles and categories that
    // hold every word, Escape brings them all back.
    function test_templateSearch() {
        const view = makeActiveView(1280, 800);
        keyClick(Qt.Key_F, Qt.ControlModifier);
        compare(Fixture.settings.selectedTab, AppSections.RootTab.templates);
        const search = findChild(view, "templateSearch");
        tryVerify(() => search.activeFocus);
        const list = findChild(view, "templateList");
        const all = list.count;
        keyClick(Qt.Key_Z);
        keyClick(Qt.Key_Z);
        keyClick(Qt.Key_Z);
        keyClick(Qt.Key_Q);
        compare(search.text, "zzzq");
        // The page title and caption stay; no section is left.
        compare(list.count, 2);
        keyClick(Qt.Key_Escape);
        compare(list.count, all);
    }

    function test_f11PlaysFullScreen() {
        const view = makeActiveView(1280, 800);
        Fixture.settings.isProjecting = true;
        keyClick(Qt.Key_F11);
        verify(Fixture.settings.isShowingSign);
        verify(!Fixture.settings.isProjecting);
    }
}
