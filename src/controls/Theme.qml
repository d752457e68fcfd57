pragma Singleton
import QtQuick

// The dark scheme with the yellow accent: every colour, spacing, radius and type size of the screens.
QtObject {
    readonly property color background: "#000000"
    readonly property color accent: "#FFD60A"
    readonly property color textOnAccent: "#000000"
    readonly property color text: "#FFFFFF"
    readonly property color grey: "#8E8E93"
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.55)
    readonly property color tertiaryText: Qt.rgba(1, 1, 1, 0.65)
    readonly property color accentCaption: Qt.rgba(1, 0.839, 0.039, 0.85)
    readonly property color destructive: "#FF453A"

    // Fills of white at the opacities the screens name.
    readonly property color fill04: Qt.rgba(1, 1, 1, 0.04)
    readonly property color fill05: Qt.rgba(1, 1, 1, 0.05)
    readonly property color fill06: Qt.rgba(1, 1, 1, 0.06)
    readonly property color fill08: Qt.rgba(1, 1, 1, 0.08)
    readonly property color fill10: Qt.rgba(1, 1, 1, 0.10)
    readonly property color fill20: Qt.rgba(1, 1, 1, 0.20)
    readonly property color scrim: Qt.rgba(0, 0, 0, 0.55)

    // The play screen's white flash, lock symbol and hint capsule.
    readonly property color signFlash: Qt.rgba(1, 1, 1, 0.85)
    readonly property color lockSymbol: Qt.rgba(1, 1, 1, 0.7)
    //! Under the lock control, so its white ring and symbol stand out on a light sign too; unseen on a dark one.
    readonly property color lockBacking: Qt.rgba(0, 0, 0, 0.65)
    readonly property color hintCapsule: Qt.rgba(0, 0, 0, 0.65)

    readonly property real margin: 16
    readonly property real spacing: 10
    readonly property real sectionSpacing: 14
    readonly property real fieldRadius: 10
    readonly property real cardRadius: 12
    readonly property real chipHeight: 32
    readonly property real controlHeight: 44
    // From this window width up the screens use the desktop layout: side panes, grids, centred columns.
    readonly property real wideLayoutWidth: 900
    // The widest a column of text and controls grows on a wide window.
    readonly property real columnMaxWidth: 820

    readonly property real captionSize: 12
    readonly property real footnoteSize: 13
    readonly property real bodySize: 17
    readonly property real headlineSize: 17
    readonly property real title3Size: 20
    readonly property real title2Size: 22
    readonly property real titleSize: 28
    readonly property real largeTitleSize: 34
}
