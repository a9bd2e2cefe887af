import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmarin.Views
import "../../components"
import "../setup"

// A new podcast's checklist: a speech model, transcripts, an AI solution, the
// dimensions and analyses, each with the button that does the next thing.
Item {
    id: banner
    required property QtObject appModel
    required property string podcastId
    readonly property alias model: checklist
    signal settingsRequested()
    signal analyzerTabRequested()

    visible: checklist.shown
    implicitHeight: visible ? box.implicitHeight + 10 : 0
    implicitWidth: 600

    GettingStartedModel {
        id: checklist
        objectName: "gettingStartedModel"
        appModel: banner.appModel
        podcastId: banner.podcastId
    }

    // Given less than its height (the episodes keep their rows first), the box scrolls.
    Flickable {
        id: scroller
        objectName: "gettingStartedScroller"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: box.implicitHeight + 10
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        Rectangle {
            id: box
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            implicitHeight: row.implicitHeight + 24
            height: implicitHeight
            radius: 10
            color: Qt.rgba(banner.palette.highlight.r, banner.palette.highlight.g, banner.palette.highlight.b, 0.08)

            RowLayout {
                id: row
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12

                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    symbol: "sparkles.rectangle.stack"
                    size: 22
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        text: "Getting started"
                        font.bold: true
                    }
                    Flow {
                        id: steps
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: checklist.steps
                            delegate: Rectangle {
                                id: chip
                                required property var modelData
                                // No wider than the banner: a long hint wraps inside the chip.
                                width: Math.min(chipRow.implicitWidth + 20, steps.width)
                                height: chipRow.implicitHeight + 10
                                radius: Math.min(height / 2, 14)
                                color: Qt.rgba(banner.palette.window.r, banner.palette.window.g, banner.palette.window.b, 0.6)
                                RowLayout {
                                    id: chipRow
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: 10
                                    width: chip.width - 20
                                    spacing: 6
                                    StepSymbol {
                                        symbol: chip.modelData.done ? "checkmark.circle.fill" : chip.modelData.number + ".circle"
                                        tint: chip.modelData.done ? "#2e8b3e" : "gray"
                                    }
                                    Label {
                                        text: chip.modelData.title
                                        font.weight: Font.Medium
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: chip.modelData.detail
                                        textFormat: Text.PlainText
                                        wrapMode: Text.WordWrap
                                        opacity: 0.7
                                    }
                                    Button {
                                        visible: chip.modelData.button !== ""
                                        text: chip.modelData.button
                                        enabled: chip.modelData.buttonEnabled
                                        padding: 4
                                        font.pixelSize: 11
                                        Accessible.name: text
                                        onClicked: {
                                            const action = chip.modelData.action;
                                            if (action === "openSettings")
                                                banner.settingsRequested();
                                            else if (action === "analyzerTab")
                                                banner.analyzerTabRequested();
                                            else
                                                checklist.perform(action);
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                ToolButton {
                    Layout.alignment: Qt.AlignTop
                    icon.source: "image://symbol/xmark.circle.fill"
                    display: AbstractButton.IconOnly
                    text: "Hide this for this podcast"
                    Accessible.name: text
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    onClicked: checklist.hide()
                }
            }
        }
    }
}
