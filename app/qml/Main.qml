import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "Velmarin"
    width: 1100
    height: 720
    visible: true
}
