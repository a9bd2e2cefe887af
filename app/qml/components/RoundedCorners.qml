import QtQuick

// Paints the background colour over the four corners outside a rounded
// rectangle, so whatever lies beneath (pictures included) shows rounded.
// Qt Quick clips only to rectangles, and this needs no shader effects.
Canvas {
    id: corners
    property real radius: 10
    property color colour: palette.window

    enabled: false
    onRadiusChanged: requestPaint()
    onColourChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        const context = getContext("2d");
        context.reset();
        const r = Math.min(radius, width / 2, height / 2);
        context.fillStyle = colour;
        // Each corner: the square of side r less its quarter circle.
        const corner = (x, y, cx, cy, from) => {
            context.beginPath();
            context.moveTo(x, y);
            context.arc(cx, cy, r, from, from + Math.PI / 2, false);
            context.closePath();
            context.fill();
        };
        corner(0, 0, r, r, Math.PI);
        corner(width, 0, width - r, r, 1.5 * Math.PI);
        corner(width, height, width - r, height - r, 0);
        corner(0, height, r, height - r, 0.5 * Math.PI);
    }
}
