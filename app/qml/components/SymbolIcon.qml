import QtQuick

// A symbol of the views by its name, drawn from the icon theme or the bundled set.
Image {
    property string symbol: ""
    property int size: 16
    // Secondary symbols stand back a little.
    property bool secondary: false
    source: symbol.length > 0 ? "image://symbol/" + symbol : ""
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
    opacity: secondary ? 0.6 : 1.0
    Accessible.ignored: true
}
