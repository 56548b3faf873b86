import QtQuick
import ui.common

// One system symbol drawn through the symbol table. `symbol` stays readable (tests find icons
// by it); the icon takes one colour.
SymbolItem {
    property int size: 16
    color: Theme.primaryText
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true
}
