import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    // The application model; absent when a test loads the window alone.
    property QtObject appModel: null
    title: "Velmarin"
    width: 1100
    height: 720
    visible: true
}
