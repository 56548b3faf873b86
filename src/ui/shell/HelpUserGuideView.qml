import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ui.common

// The fixed user guide: seven sections and the bug-report box.
ScrollView {
    id: page
    objectName: "helpPage"
    // Shown as the window's title while this page is.
    readonly property string windowTitle: "Help & User Guide"
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    clip: true
    background: Rectangle { color: Theme.windowBackground }

    ColumnLayout {
        id: column
        objectName: "helpColumn"
        x: 28
        y: 28
        width: Math.min(page.availableWidth, 900) - 56
        spacing: 24

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            Label {
                text: "Help & User Guide"
                font.pixelSize: Theme.largeTitle
                font.bold: true
                Accessible.role: Accessible.Heading
                Layout.fillWidth: true
            }
            Label {
                text: "Connect once. Verify every copy. Delete only when the evidence agrees."
                secondary: true
                font.pixelSize: Theme.title3
                Layout.fillWidth: true
            }
        }

        GuideSection {
            title: "The everyday one-button workflow"
            icon: "checkmark.shield.fill"
            tint: Theme.red
            GuideStep {
                number: 1
                title: "Connect and unlock the device"
                text: "For Android, choose File transfer / Android Auto, enable USB debugging, and approve this computer. Kelvarro remembers the device and shows it Offline when disconnected."
            }
            GuideStep {
                number: 2
                title: "Review required destinations"
                text: "In Services & Priority, enable the services you use, drag them into order, and mark only destinations that truly must succeed before source deletion."
            }
            GuideStep {
                number: 3
                title: "Run the large red button"
                text: "RUN COMPLETE BACKUP, VERIFY & DELETE scans the device, creates a verified local staging copy, processes services in order, checks required receipts, and deletes source originals only after the entire preflight passes."
            }
            GuideStep {
                number: 4
                title: "Watch the live status"
                text: "Progress and the operation log distinguish copying, hashing, uploading, duplicates, completed receipts, failures, and deletion. Do not disconnect while an operation is active."
            }
        }

        GuideSection {
            title: "Advanced actions"
            icon: "slider.horizontal.3"
            tint: Theme.blue
            GuideRow { title: "Scan & Preview"; text: "Counts supported files without copying or deleting anything." }
            GuideRow { title: "Local Verified Backup"; text: "Copies into interruption-safe local staging and records SHA-256 receipts, but does not run other services." }
            GuideRow { title: "Sync All Services"; text: "Processes enabled operational services in priority order without deleting source files." }
            GuideRow { title: "Verify & Delete Only"; text: "Rechecks the connected source and every applicable required receipt, then removes source originals. Nothing is deleted if preflight fails." }
        }

        GuideSection {
            title: "Services, priority, and receipts"
            icon: "point.3.connected.trianglepath.dotted"
            tint: Theme.green
            GuideRow { title: "Local Device Archive"; text: "Durable staging on this computer. Interrupted work resumes from verified files instead of starting over." }
            GuideRow { title: "NAS storage"; text: "Uses the volume mounted by the system, copies files atomically, and compares SHA-256 before recording success." }
            GuideRow { title: "Apple Photos, Google Photos, Flickr, and YouTube"; text: "Each successful item gets its own receipt. Existing receipts are skipped on catch-up. Google Photos is deliberately paced around its write-request limit; YouTube uploads are private." }
            GuideRow { title: "Cloud visibility is locked"; text: "Kelvarro has no public-upload mode. Google Photos uses only the append-only scope and never calls sharing APIs. Flickr always sends private and hidden flags. YouTube always sends privacyStatus=private. These settings cannot be changed in the app." }
            GuideRow { title: "Flickr limits"; text: "Flickr accepts photos up to 200 MB and videos up to 1 GB. Kelvarro logs oversized filenames and continues eligible uploads. If Flickr is required for that media type, an unsupported item correctly blocks source deletion; use YouTube/NAS for large videos or remove Video from Flickr's accepted media." }
            GuideRow { title: "NeoFinder"; text: "Catalogs the verified archive and records catalog receipts. It may be marked required when catalog completion is part of your deletion policy." }
            Label {
                text: "A service applies only to media types it accepts. A video-only destination will not block deletion of a photo."
                secondary: true
                font.pixelSize: Theme.callout
                Layout.fillWidth: true
            }
        }

        GuideSection {
            title: "Android connection checklist"
            icon: "cable.connector.horizontal"
            tint: Theme.orange
            GuideBullet { text: "Use a USB cable that supports data, not charging only." }
            GuideBullet { text: "On Samsung: Settings → About phone/tablet → Software information → tap Build number seven times; then Settings → Developer options → USB debugging." }
            GuideBullet { text: "Reconnect, select File transfer / Android Auto, and approve ‘Always allow from this computer.’" }
            GuideBullet { text: "Keep the device unlocked. If it is missing, use Probe Again, try a direct USB port, revoke USB-debugging authorizations, and approve the computer again." }
            GuideBullet { text: "MacDroid, OpenMTP, and other MTP applications can compete for the same interface. Quit them when testing direct access." }
        }

        GuideSection {
            title: "When an Android tablet does not appear"
            icon: "ipad.and.iphone.slash"
            tint: Theme.orange
            GuideRow { title: "Android tablet setup"; text: "Open Settings → About tablet → Software information and tap Build number seven times. Return to Settings → Developer options, enable USB debugging, reconnect by USB, and select File transfer / Android Auto." }
            GuideRow { title: "Approve the debugging fingerprint"; text: "Keep the tablet unlocked. When ‘Allow USB debugging?’ appears, select ‘Always allow from this computer’ and tap Allow. An authorized device appears by its model name over ADB USB." }
            GuideRow { title: "If only Nexus 4 appears"; text: "MacDroid can expose a legacy Nexus 4 / occam compatibility endpoint when no such physical phone exists. Kelvarro filters that endpoint. Seeing only Nexus 4 means the actual tablet is still not visible to ADB." }
            GuideRow { title: "If the prompt never appears"; text: "Try a known data-capable cable and a direct USB port on the computer. Set USB controlled by This device, choose File transfer rather than Image transfer, then revoke USB debugging authorizations, toggle debugging off and on, reconnect, and approve the computer again." }
            GuideRow { title: "If the device says unauthorized"; text: "Unlock the tablet and accept the authorization dialog. If another Android utility owns the connection, quit it, use Probe Again, and reconnect. ADB must report the real device as authorized before verified hashing, copying, or deletion can run." }
        }

        GuideSection {
            title: "Offline use and recovery"
            icon: "internaldrive.fill.badge.clock"
            tint: Theme.purple
            GuideRow { title: "Away from the NAS"; text: "Verified files remain in local staging. Reconnect to the LAN or VPN and run service catch-up later." }
            GuideRow { title: "Interrupted copy"; text: "Partial files are not treated as verified. Restarting scans receipts and safely continues outstanding work." }
            GuideRow { title: "Interrupted cloud upload"; text: "Completed receipts are skipped. If an app is terminated in the tiny interval after a provider accepts a file but before its receipt is written, that one in-flight item may need provider-side duplicate handling." }
            GuideRow { title: "Interrupted deletion"; text: "Reconnect the same device and run Verify & Delete again. Kelvarro reconciles files already removed and continues with originals still present." }
        }

        GuideSection {
            title: "Safety and troubleshooting"
            icon: "exclamationmark.triangle.fill"
            tint: Theme.yellow
            GuideBullet { text: "Beta software: keep an independent backup and test noncritical media before enabling deletion for a new device or destination." }
            GuideBullet { text: "Required means required. A failed, offline, unauthorized, or quota-limited required service blocks deletion but never invalidates verified copies already completed." }
            GuideBullet { text: "Credentials are stored in the desktop keyring. Version 1.338 and later consolidate API credentials into one vault to minimize unlock prompts." }
            GuideBullet { text: "Use Activity and the on-screen operation log when diagnosing a failure. Logs contain filenames and results, so review them before sharing." }
        }

        Rectangle {
            objectName: "bugReportBox"
            radius: 8
            color: Theme.quaternaryFill
            implicitHeight: bugRow.implicitHeight + 32
            Layout.fillWidth: true
            Layout.bottomMargin: 28

            RowLayout {
                id: bugRow
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12
                ColumnLayout {
                    spacing: 4
                    Layout.fillWidth: true
                    Label { text: "Report a bug"; font.pixelSize: Theme.headline; font.bold: true; Layout.fillWidth: true }
                    Label {
                        text: "Include the app version, device model, connection method, steps to reproduce, and last visible error. Never send passwords, API secrets, OAuth tokens, personal paths, or private filenames."
                        secondary: true
                        Layout.fillWidth: true
                    }
                    Label {
                        text: "Kelvarro is independently maintained in limited spare time. Every useful report is appreciated, but replies and fixes may take a while—thank you for being patient."
                        secondary: true
                        font.pixelSize: Theme.caption
                        Layout.fillWidth: true
                    }
                }
                LinkButton {
                    objectName: "reportBugLink"
                    text: "Report a Bug…"
                    onClicked: Ui.openUrl(Links.bugReport)
                }
            }
        }
    }
}
