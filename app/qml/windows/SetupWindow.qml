import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "../views/setup"

// The first-run setup window: a header of the four steps, the current step's
// page, and Back / Skip, Continue or Done. Each page acts at once; nothing is
// stored when the window closes.
ApplicationWindow {
    id: window
    property QtObject appModel: null
    property QtObject windows: null
    readonly property QtObject setup: appModel ? appModel.setup : null
    readonly property var steps: setup ? setup.steps : []
    readonly property int page: setup ? setup.page : 0
    readonly property var current: steps.length > page ? steps[page] : null
    readonly property color green: "#2e9d47"

    title: "Setup Wizard"
    width: 680
    height: 600
    minimumWidth: 680
    maximumWidth: 680
    minimumHeight: 600
    maximumHeight: 600

    Component.onCompleted: {
        if (!setup) return
        setup.windowShown()
        // The speaker models' own refresh comes with their row.
        const speakers = appModel.speakers
        if (speakers && typeof speakers.refreshSpeakerModels === "function") speakers.refreshSpeakerModels()
    }

    function forward() {
        if (!setup) return
        if (!setup.goForward()) window.close()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The steps, each a button that jumps to its page.
        RowLayout {
            objectName: "setupHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 8

            Repeater {
                model: window.steps
                delegate: RowLayout {
                    id: stepItem
                    required property var modelData
                    required property int index
                    spacing: 8

                    AbstractButton {
                        objectName: "step-" + stepItem.modelData.step
                        focusPolicy: Qt.NoFocus
                        Accessible.name: stepItem.modelData.title
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 5
                        bottomPadding: 5
                        onClicked: window.setup.jump(stepItem.index)
                        background: Rectangle {
                            radius: height / 2
                            color: stepItem.modelData.current
                                   ? Qt.rgba(window.palette.highlight.r, window.palette.highlight.g, window.palette.highlight.b, 0.12)
                                   : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 6
                            StepSymbol {
                                symbol: stepItem.modelData.symbol
                                tint: stepItem.modelData.tone === "green" ? window.green
                                    : stepItem.modelData.tone === "accent" ? window.palette.highlight
                                    : window.palette.placeholderText
                            }
                            Label {
                                text: stepItem.modelData.title
                                textFormat: Text.PlainText
                                font.weight: stepItem.modelData.current ? Font.DemiBold : Font.Normal
                                color: stepItem.modelData.current ? window.palette.windowText : window.palette.placeholderText
                            }
                        }
                    }
                    Rectangle {
                        visible: stepItem.index < window.steps.length - 1
                        implicitWidth: 12
                        implicitHeight: 1
                        color: window.palette.mid
                    }
                }
            }
            Item { Layout.fillWidth: true }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: window.palette.mid }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            ColumnLayout {
                width: scroller.availableWidth
                spacing: 14

                // The current step's title and where it stands.
                RowLayout {
                    objectName: "pageHeading"
                    Layout.topMargin: 20
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    spacing: 8
                    Label {
                        objectName: "pageTitle"
                        text: window.current ? window.current.title : ""
                        textFormat: Text.PlainText
                        font.pixelSize: Qt.application.font.pixelSize + 6
                        font.weight: Font.DemiBold
                        Layout.alignment: Qt.AlignBaseline
                    }
                    StepSymbol {
                        visible: window.current !== null && window.current.isDone
                        symbol: "checkmark.circle.fill"
                        tint: window.green
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Label {
                        objectName: "pageSummary"
                        text: window.current ? window.current.summary : ""
                        textFormat: Text.PlainText
                        color: window.current && window.current.isDone ? window.green : window.palette.placeholderText
                        Layout.alignment: Qt.AlignBaseline
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                }

                Loader {
                    objectName: "setupPage"
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.bottomMargin: 20
                    // A fresh page each time: leaving a page forgets its selection.
                    sourceComponent: [whisperPage, speakerPage, aiPage, otherComputersPage][window.page]
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: window.palette.mid }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            Layout.bottomMargin: 12

            Button {
                objectName: "backButton"
                text: "Back"
                enabled: window.setup !== null && window.setup.canGoBack
                Accessible.name: text
                onClicked: window.setup.goBack()
            }
            Item { Layout.fillWidth: true }
            Label {
                text: "Everything here is also in Settings."
                font.pixelSize: Qt.application.font.pixelSize - 2
                color: window.palette.placeholderText
            }
            Item { Layout.fillWidth: true }
            Button {
                id: forwardButton
                objectName: "forwardButton"
                text: window.setup ? window.setup.forwardTitle : ""
                highlighted: true
                Accessible.name: text
                onClicked: window.forward()
            }
            // Return goes on as the button does, but not from a field whose
            // Return is its own, nor under a sheet (held by an item, not the window).
            DefaultButtonKey {
                button: forwardButton
            }
        }
    }

    Component { id: whisperPage; WhisperModelPage { appModel: window.appModel } }
    Component { id: speakerPage; SpeakerModelsPage { appModel: window.appModel } }
    Component { id: aiPage; AIProviderPage { appModel: window.appModel } }
    Component { id: otherComputersPage; OtherComputersPage { appModel: window.appModel; windows: window.windows } }
}
