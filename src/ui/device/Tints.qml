pragma Singleton
import QtQuick
import ui.common

// The theme colour for a tint name that the presenters hand out.
QtObject {
    function of(name) {
        switch (name) {
        case "green": return Theme.green
        case "orange": return Theme.orange
        case "red": return Theme.red
        case "blue": return Theme.blue
        case "purple": return Theme.purple
        case "secondary": return Theme.secondaryText
        default: return Theme.primaryText
        }
    }
}
