// The filter's controls on Shotcut's picture: the copy area, a rectangle to drag and resize
// (white handles), and the destination, a rectangle of the area's size to drag (yellow
// handles). Both are in the project's pixels, at the playhead's keyframe where they have any.
import QtQuick 2.12
import Shotcut.Controls 1.0 as Shotcut

Shotcut.VuiBase {
    property real zoom: (video.zoom > 0) ? video.zoom : 1
    property bool blockUpdate: false

    function getPosition() {
        return Math.max(producer.position - (filter.in - producer.in), 0);
    }

    function setRect(name, rect) {
        if (filter.keyframeCount(name) > 0)
            filter.set(name, rect, getPosition());
        else
            filter.set(name, rect);
    }

    // The rectangle of a control in the project's pixels.
    function projectRect(control) {
        var r = control.rectangle;
        return Qt.rect(Math.round(r.x / control.widthScale), Math.round(r.y / control.heightScale),
                       Math.round(r.width / control.widthScale), Math.round(r.height / control.heightScale));
    }

    function setControls() {
        if (blockUpdate)
            return;
        var area = filter.getRect('area', getPosition());
        var dst = filter.getRect('destination', getPosition());
        areaControl.setHandles(area);
        destinationControl.setHandles(Qt.rect(dst.x, dst.y, area.width, area.height));
    }

    function areaChanged() {
        blockUpdate = true;
        var area = projectRect(areaControl);
        var dst = filter.getRect('destination', getPosition());
        setRect('area', area);
        setRect('destination', Qt.rect(dst.x, dst.y, area.width, area.height));
        destinationControl.setHandles(Qt.rect(dst.x, dst.y, area.width, area.height));
        blockUpdate = false;
    }

    function destinationChanged() {
        blockUpdate = true;
        var area = filter.getRect('area', getPosition());
        var dst = projectRect(destinationControl);
        var moved = Qt.rect(dst.x, dst.y, area.width, area.height);
        setRect('destination', moved);
        // Its size is the area's: a handle that resizes it only moves the corner.
        destinationControl.setHandles(moved);
        blockUpdate = false;
    }

    Component.onCompleted: {
        application.showStatusMessage(qsTr('Drag the copy area (white) and the destination (yellow); Shift + drag inside moves a rectangle'));
        setControls();
    }

    Flickable {
        anchors.fill: parent
        interactive: false
        clip: true
        contentWidth: video.rect.width * zoom
        contentHeight: video.rect.height * zoom
        contentX: video.offset.x
        contentY: video.offset.y

        Item {
            id: videoItem

            x: video.rect.x
            y: video.rect.y
            width: video.rect.width
            height: video.rect.height
            scale: zoom

            Shotcut.RectangleControl {
                id: destinationControl

                handleColor: Qt.rgba(1, 0.85, 0, enabled ? 0.9 : 0.2)
                widthScale: video.rect.width / profile.width
                heightScale: video.rect.height / profile.height
                handleSize: Math.max(Math.round(8 / zoom), 4)
                borderSize: Math.max(Math.round(1.33 / zoom), 1)
                onWidthScaleChanged: setControls()
                onHeightScaleChanged: setControls()
                onRectChanged: destinationChanged()
            }

            Shotcut.RectangleControl {
                id: areaControl

                widthScale: video.rect.width / profile.width
                heightScale: video.rect.height / profile.height
                handleSize: Math.max(Math.round(8 / zoom), 4)
                borderSize: Math.max(Math.round(1.33 / zoom), 1)
                onWidthScaleChanged: setControls()
                onHeightScaleChanged: setControls()
                onRectChanged: areaChanged()
            }
        }
    }

    Connections {
        function onChanged() {
            setControls();
            videoItem.enabled = filter.get('disable') !== '1';
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setControls();
        }

        target: producer
    }
}
