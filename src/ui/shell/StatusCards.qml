import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/ui/common"

// The offline cache (only while the cache is on), NAS and coordination cards.
ColumnLayout {
    spacing: 26

    StatusCard {
        objectName: "cacheCard"
        visible: statusCards.showsCacheCard
        symbol: statusCards.cacheSymbol
        tint: statusCards.cacheQueued ? Theme.orange : Theme.secondaryText
        headline: "Offline Cache"
        detail: statusCards.cacheDetail
        Button {
            objectName: "syncNowButton"
            visible: statusCards.cacheQueued
            text: "Sync Now"
            Accessible.name: text
            onClicked: statusCards.syncNow()
        }
    }
    StatusCard {
        objectName: "nasCard"
        symbol: statusCards.nasSymbol
        tint: statusCards.nasConnected ? Theme.green : Theme.orange
        headline: statusCards.nasHeadline
        detail: statusCards.nasDetail
        Button {
            objectName: "testConnectionButton"
            text: "Test Connection"
            Accessible.name: text
            onClicked: statusCards.testConnection()
        }
    }
    StatusCard {
        objectName: "coordinationCard"
        symbol: statusCards.coordinationSymbol
        tint: Theme.green
        headline: statusCards.coordinationHeadline
        detail: statusCards.coordinationDetail
        IconLabel {
            symbol: "checkmark.circle.fill"
            text: "Healthy"
            color: Theme.green
        }
    }
}
