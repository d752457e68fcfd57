import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavio.App
import Tavio.Controls
import Tavio.Editor

// Control: mirroring, speed, finish event, stop and locking options, direction and scrolling.
ColumnLayout {
    id: section

    required property SignSettings settings
    required property EditorController controller

    spacing: Theme.sectionSpacing

    ToggleRow {
        objectName: "mirroringSwitch"
        text: "Mirroring"
        checked: section.controller.look.mirror
        onToggled: section.controller.look.mirror = checked
    }

    SectionHeader {
        text: "Scrolling Speed"
    }
    TintedSlider {
        objectName: "speedSlider"
        Accessible.name: "Scrolling Speed"
        from: EditorRules.speedMinimum
        to: EditorRules.speedMaximum
        value: section.controller.look.speed
        onMoved: section.controller.look.speed = value
    }

    SectionHeader {
        text: "Finish Event"
    }
    SegmentedPicker {
        objectName: "finishPicker"
        title: "Finish"
        options: EditorRules.options(EditorRules.Options.finishEvent)
        current: section.controller.look.finishEvent
        onChosen: value => section.controller.look.finishEvent = value
    }

    ToggleRow {
        objectName: "stopSwitch"
        text: "Stop Option"
        checked: section.controller.look.stopAfterLoop
        onToggled: section.controller.look.stopAfterLoop = checked
    }
    ToggleRow {
        objectName: "lockingSwitch"
        text: "Locking Option"
        checked: section.controller.look.lockingEnabled
        onToggled: section.controller.look.lockingEnabled = checked
    }

    SectionHeader {
        text: "Direction"
    }
    OptionChips {
        objectName: "directionChips"
        Layout.fillWidth: true
        title: "Direction"
        options: EditorRules.options(EditorRules.Options.direction)
        current: section.controller.look.direction
        onChosen: value => section.controller.look.direction = value
    }

    ToggleRow {
        objectName: "scrollSwitch"
        text: "Scroll"
        checked: section.controller.look.scroll
        onToggled: section.controller.look.scroll = checked
    }
}
