import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common
import ui.shell

// The offline cache (only while the cache is on), NAS and coordination cards.
ColumnLayout {
    spacing: 26

    StatusCard {
        objectName: "cacheCard"
        visible: StatusCardsPresenter.showsCacheCard
        symbol: StatusCardsPresenter.cacheSymbol
        tint: StatusCardsPresenter.cacheQueued ? Theme.orange : Theme.secondaryText
        headline: "Offline Cache"
        detail: StatusCardsPresenter.cacheDetail
        Button {
            objectName: "syncNowButton"
            visible: StatusCardsPresenter.cacheQueued
            text: "Sync Now"
            Accessible.name: text
            onClicked: StatusCardsPresenter.syncNow()
        }
    }
    StatusCard {
        objectName: "nasCard"
        symbol: StatusCardsPresenter.nasSymbol
        tint: StatusCardsPresenter.nasConnected ? Theme.green : Theme.orange
        headline: StatusCardsPresenter.nasHeadline
        detail: StatusCardsPresenter.nasDetail
        Button {
            objectName: "testConnectionButton"
            text: "Test Connection"
            Accessible.name: text
            onClicked: StatusCardsPresenter.testConnection()
        }
    }
    StatusCard {
        objectName: "coordinationCard"
        symbol: StatusCardsPresenter.coordinationSymbol
        tint: StatusCardsPresenter.ledgerHealthy ? Theme.green : Theme.orange
        headline: StatusCardsPresenter.coordinationHeadline
        detail: StatusCardsPresenter.coordinationDetail
        IconLabel {
            objectName: "ledgerLabel"
            symbol: StatusCardsPresenter.ledgerSymbol
            text: StatusCardsPresenter.ledgerLabel
            color: StatusCardsPresenter.ledgerHealthy ? Theme.green : Theme.orange
        }
    }
}
