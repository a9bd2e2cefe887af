import QtQuick

// The panel that chooses the folder under which each podcast gets a folder
// of its own: from adding a feed, importing a package as a new podcast, and
// the storage settings.
PackagePanel {
    choosingFolder: true
    title: "Choose a Folder for Podcasts"
    message: "Each podcast gets its own subfolder here."
    acceptLabel: "Use This Folder"
}
