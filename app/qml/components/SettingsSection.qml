import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One group of the Settings form: a header, its rows in a frame, a footer.
ColumnLayout {
    id: section
    property string title
    property string footer
    default property alias rows: body.data

    Layout.fillWidth: true
    spacing: 6

    Label {
        text: section.title
        font.bold: true
        font.pixelSize: 15
        Accessible.role: Accessible.Heading
    }
    Frame {
        Layout.fillWidth: true
        ColumnLayout {
            id: body
            width: parent.width
            spacing: 8
        }
    }
    Caption {
        objectName: "sectionFooter"
        visible: section.footer !== ""
        text: section.footer
    }
}
