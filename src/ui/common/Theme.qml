pragma Singleton
import QtQuick

// The one set of colours, text sizes and spacings every view uses.
QtObject {
    // Colours: green for connected, verified and healthy; orange for attention; secondary for
    // offline and idle.
    readonly property color green: "#28a745"
    readonly property color orange: "#f08c00"
    readonly property color red: "#e5383b"
    readonly property color blue: "#1c7ed6"
    readonly property color purple: "#9c36b5"
    readonly property color yellow: "#e8b400"
    readonly property color gray: "#8e8e93"
    readonly property color white: "#ffffff"

    readonly property color primaryText: "#1d1d1f"
    readonly property color secondaryText: Qt.rgba(0, 0, 0, 0.55)
    readonly property color tertiaryText: Qt.rgba(0, 0, 0, 0.3)
    readonly property color quaternaryFill: Qt.rgba(0, 0, 0, 0.08)
    readonly property color windowBackground: "#ececec"
    readonly property color controlBackground: "#ffffff"
    readonly property color separator: Qt.rgba(0, 0, 0, 0.12)
    readonly property color translucentMaterial: Qt.rgba(1, 1, 1, 0.7)
    readonly property color sidebarBackground: "#e3e3e6"
    readonly property color selection: "#1c7ed6"
    // Darker than the selection, so a focused selected row still shows its ring.
    readonly property color focusRing: "#0b4f9c"

    function tinted(c, opacity) { return Qt.rgba(c.r, c.g, c.b, opacity) }

    // Text sizes in pixels, named after the standard text styles.
    readonly property int largeTitle: 26
    readonly property int title: 22
    readonly property int title2: 18
    readonly property int title3: 16
    readonly property int headline: 13
    readonly property int body: 13
    readonly property int callout: 12
    readonly property int subheadline: 12
    readonly property int caption: 11
    readonly property int caption2: 10

    readonly property string monospaceFamily: "monospace"

    readonly property int cornerRadius: 12
    readonly property int smallCornerRadius: 10
}
