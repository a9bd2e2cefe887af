import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The question asked before paid language-model work. Closing it by any
// button drops the question; only "Confirm" queues the work.
Dialog {
    id: alert
    // The model's AI-solutions area: asking, costTitle, costMessage and the three answers.
    property QtObject solutions: null
    readonly property bool asking: solutions !== null && solutions.asking
    // Set by the button that closed the alert, read once it has closed.
    property string answer: ""

    objectName: "costConfirmationAlert"
    modal: true
    width: 480
    anchors.centerIn: parent
    title: solutions ? solutions.costTitle : ""
    closePolicy: Popup.CloseOnEscape
    focus: true
    // The keys start on Cancel, as nothing is paid for unasked; Tab goes to
    // the other answers and Return presses the one that has them.
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    DefaultButtonKey {
        button: cancelButton
    }

    onAskingChanged: asking ? open() : close()
    onAboutToShow: answer = ""
    onClosed: {
        if (!solutions)
            return;
        if (answer === "confirm")
            solutions.confirmShown();
        else if (answer === "other")
            solutions.chooseOtherShown();
        else if (solutions.asking)
            solutions.cancelShown();
    }

    Label {
        objectName: "costMessage"
        text: alert.solutions ? alert.solutions.costMessage : ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        width: alert.availableWidth
    }

    footer: DialogButtonBox {
        Button {
            objectName: "costConfirm"
            text: "Confirm"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: text
            onClicked: { alert.answer = "confirm"; alert.close(); }
        }
        Button {
            objectName: "costSelectOther"
            text: "Select Other…"
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            Accessible.name: text
            onClicked: { alert.answer = "other"; alert.close(); }
        }
        Button {
            id: cancelButton
            objectName: "costCancel"
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
            onClicked: { alert.answer = "cancel"; alert.close(); }
        }
    }
}
