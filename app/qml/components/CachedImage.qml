import QtQuick
import Velmarin.Views

// A picture from a file or web address through the shared image store, decoded
// to `pixelSize` on its longest side; the placeholder shows until it is there.
Item {
    id: cached
    property url source
    property int pixelSize: 160
    // What shows while there is no picture: by default a faint square.
    property Component placeholder: Rectangle {
        color: cached.palette.text
        opacity: 0.15
    }
    readonly property bool loaded: picture.status === Image.Ready && loader.imageSource.toString() !== ""

    CachedImageSource {
        id: loader
        source: cached.source
        pixelSize: cached.pixelSize
    }
    Loader {
        anchors.fill: parent
        active: !cached.loaded
        sourceComponent: cached.placeholder
    }
    Image {
        id: picture
        anchors.fill: parent
        source: loader.imageSource
        // The store is the cache; a second copy here would outlive its evictions.
        cache: false
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        smooth: true
        Accessible.ignored: true
    }
}
