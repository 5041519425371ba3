// The filter's panel in Shotcut: the copy area and the destination (also drawn on the picture,
// vui.qml; both keyframable), the source and destination frames in Shotcut's time controls,
// the mask's switches and levels, the mask colour by the eyedropper. Frame numbers are the
// clip's own frames from 0, whatever the clip's in point; the copy comes from the clip's own
// frames, before the filters placed ahead of this one.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut
import 'colour_levels.js' as ColourLevels

Item {
    id: root

    property bool blockUpdate: false
    property var levelFields: [['y', qsTr('Y')], ['cb', qsTr('Cb')], ['cr', qsTr('Cr')]]

    // The position of the playhead within the filter, where keyframes are set.
    function getPosition() {
        return Math.max(producer.position - (filter.in - producer.in), 0);
    }

    // The clip's own frame number under the playhead.
    function playheadFrame() {
        return producer.in + producer.position;
    }

    // A rectangle property written at the playhead once it has keyframes, else as one value.
    function setRect(name, rect) {
        if (filter.keyframeCount(name) > 0)
            filter.set(name, rect, getPosition());
        else
            filter.set(name, rect);
    }

    // The destination keeps the area's size, so that its rectangle on the picture shows the
    // patch; only its corner is used.
    function setArea(rect) {
        setRect('area', rect);
        var dst = filter.getRect('destination', getPosition());
        setRect('destination', Qt.rect(dst.x, dst.y, rect.width, rect.height));
    }

    function setDestination(x, y) {
        var area = filter.getRect('area', getPosition());
        setRect('destination', Qt.rect(x, y, area.width, area.height));
    }

    function toggleKeyframes(name, on) {
        var rect = filter.getRect(name, getPosition());
        filter.blockSignals = true;
        filter.resetProperty(name);
        filter.blockSignals = false;
        if (on)
            filter.set(name, rect, getPosition());
        else
            filter.set(name, rect);
    }

    function setControls() {
        blockUpdate = true;
        var area = filter.getRect('area', getPosition());
        areaX.value = area.x;
        areaY.value = area.y;
        areaW.value = area.width;
        areaH.value = area.height;
        var dst = filter.getRect('destination', getPosition());
        dstX.value = dst.x;
        dstY.value = dst.y;
        areaKeyframes.checked = filter.keyframeCount('area') > 0;
        dstKeyframes.checked = filter.keyframeCount('destination') > 0;
        srcStart.value = filter.getDouble('src_start');
        srcEnd.value = filter.getDouble('src_end');
        dstStart.value = filter.getDouble('dst_start');
        dstEnd.value = filter.getDouble('dst_end');
        if (filter.get('shotcut:mask_colour') !== '')
            maskColour.value = filter.get('shotcut:mask_colour');
        blockUpdate = false;
    }

    width: 430
    height: 560
    Component.onCompleted: {
        if (filter.isNew) {
            // A quarter of the picture, from near the top left to the lower right, on every
            // frame of the clip: the patch shows at once.
            var w = Math.round(profile.width / 4), h = Math.round(profile.height / 4);
            filter.set('area', Qt.rect(Math.round(profile.width / 10), Math.round(profile.height / 10), w, h));
            filter.set('destination', Qt.rect(Math.round(profile.width * 0.6), Math.round(profile.height * 0.6), w, h));
            filter.set('src_start', producer.in);
            filter.set('src_end', producer.out);
            filter.set('dst_start', producer.in);
            filter.set('dst_end', producer.out);
            for (var i = 0; i < levelFields.length; ++i) {
                filter.set('use_' + levelFields[i][0], 0);
                filter.set(levelFields[i][0] + '_value', 128);
                filter.set(levelFields[i][0] + '_range', 16);
            }
            filter.set('invert', 0);
            filter.set('preview', 0);
            filter.savePreset(preset.parameters);
        } else if (filter.get('area') === '' && filter.get('area_right') !== '') {
            // A project of the fields alone: the same area as one rectangle.
            var l = filter.getDouble('area_left'), t = filter.getDouble('area_top');
            filter.set('area', Qt.rect(l, t, filter.getDouble('area_right') - l, filter.getDouble('area_bottom') - t));
            setDestination(filter.getDouble('dst_left'), filter.getDouble('dst_top'));
        }
        setControls();
    }

    GridLayout {
        columns: 3
        anchors.fill: parent
        anchors.margins: 8

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }
        Shotcut.Preset {
            id: preset

            parameters: ['area', 'destination', 'src_start', 'src_end', 'dst_start', 'dst_end',
                         'use_y', 'y_value', 'y_range', 'use_cb', 'cb_value', 'cb_range',
                         'use_cr', 'cr_value', 'cr_range', 'invert', 'preview', 'shotcut:mask_colour']
            Layout.columnSpan: 2
            onPresetSelected: setControls()
        }

        Label {
            text: qsTr('Copy area')
            Layout.alignment: Qt.AlignRight
        }
        GridLayout {
            columns: 4
            Repeater {
                model: [qsTr('X'), qsTr('Y'), qsTr('Width'), qsTr('Height')]
                Label { text: modelData }
            }
            Shotcut.DoubleSpinBox {
                id: areaX
                decimals: 0; from: -1e9; to: 1e9; Layout.minimumWidth: 70
                onValueModified: setArea(Qt.rect(value, areaY.value, areaW.value, areaH.value))
            }
            Shotcut.DoubleSpinBox {
                id: areaY
                decimals: 0; from: -1e9; to: 1e9; Layout.minimumWidth: 70
                onValueModified: setArea(Qt.rect(areaX.value, value, areaW.value, areaH.value))
            }
            Shotcut.DoubleSpinBox {
                id: areaW
                decimals: 0; from: 0; to: 1e9; Layout.minimumWidth: 70
                onValueModified: setArea(Qt.rect(areaX.value, areaY.value, value, areaH.value))
            }
            Shotcut.DoubleSpinBox {
                id: areaH
                decimals: 0; from: 0; to: 1e9; Layout.minimumWidth: 70
                onValueModified: setArea(Qt.rect(areaX.value, areaY.value, areaW.value, value))
            }
        }
        Shotcut.KeyframesButton {
            id: areaKeyframes
            onToggled: toggleKeyframes('area', checked)
        }

        Label {
            text: qsTr('Destination')
            Layout.alignment: Qt.AlignRight
        }
        RowLayout {
            Shotcut.DoubleSpinBox {
                id: dstX
                decimals: 0; from: -1e9; to: 1e9; Layout.minimumWidth: 70
                onValueModified: setDestination(value, dstY.value)
            }
            Label { text: ',' }
            Shotcut.DoubleSpinBox {
                id: dstY
                decimals: 0; from: -1e9; to: 1e9; Layout.minimumWidth: 70
                onValueModified: setDestination(dstX.value, value)
            }
        }
        Shotcut.KeyframesButton {
            id: dstKeyframes
            onToggled: toggleKeyframes('destination', checked)
        }

        Label {
            text: qsTr('Source frames')
            Layout.alignment: Qt.AlignRight
            Shotcut.HoverTip { text: qsTr('The clip\'s own frames, both included; the end before the start plays them backwards.') }
        }
        ColumnLayout {
            Layout.columnSpan: 2
            FrameRow { id: srcStart; field: 'src_start'; tip: qsTr('Source start: the frame under the playhead') }
            FrameRow { id: srcEnd; field: 'src_end'; tip: qsTr('Source end: the frame under the playhead') }
        }

        Label {
            text: qsTr('Destination frames')
            Layout.alignment: Qt.AlignRight
            Shotcut.HoverTip { text: qsTr('The frames that show the patch, both included; the start shows the source start.') }
        }
        ColumnLayout {
            Layout.columnSpan: 2
            FrameRow { id: dstStart; field: 'dst_start'; tip: qsTr('Destination start: the frame under the playhead') }
            FrameRow { id: dstEnd; field: 'dst_end'; tip: qsTr('Destination end: the frame under the playhead') }
        }

        Label {
            text: qsTr('Mask colour')
            Layout.alignment: Qt.AlignRight
            Shotcut.HoverTip { text: qsTr('Pick a colour on the picture: its Y, Cb and Cr become the centres of the mask.') }
        }
        Shotcut.ColorPicker {
            id: maskColour

            property bool isReady: false
            Layout.columnSpan: 2
            Component.onCompleted: isReady = true
            onValueChanged: {
                if (!isReady || root.blockUpdate)
                    return;
                filter.set('disable', 0);
                // Kept in the project for the panel (the module takes the levels), so that a
                // reopened project shows the colour picked.
                filter.set('shotcut:mask_colour', value);
                var l = ColourLevels.levelsOfName(value, ColourLevels.clipColourspace(producer, profile));
                filter.set('y_value', l.y);
                filter.set('cb_value', l.cb);
                filter.set('cr_value', l.cr);
            }
            onPickStarted: filter.set('disable', 1)
            onPickCancelled: filter.set('disable', 0)
        }

        Repeater {
            model: root.levelFields
            delegate: LevelRow { channel: modelData[0]; label: modelData[1] }
        }

        Item { width: 1 }
        CheckBox {
            text: qsTr('Invert the mask')
            checked: filter.get('invert') === '1'
            onClicked: filter.set('invert', checked ? 1 : 0)
            Layout.columnSpan: 2
        }
        Item { width: 1 }
        CheckBox {
            text: qsTr('Preview (copied pixels white, the area black)')
            checked: filter.get('preview') === '1'
            onClicked: filter.set('preview', checked ? 1 : 0)
            Layout.columnSpan: 2
        }

        Item { Layout.fillHeight: true }
    }

    // A frame field: Shotcut's time control and a button that takes the playhead's frame.
    component FrameRow: RowLayout {
        id: row
        property string field
        property string tip
        property alias value: spinner.value
        Shotcut.TimeSpinner {
            id: spinner
            minimumValue: 0
            maximumValue: Math.max(producer.length - 1, 0)
            saveButtonVisible: false
            undoButtonVisible: false
            onValueChanged: if (!root.blockUpdate) filter.set(row.field, value)
        }
        Shotcut.Button {
            icon.name: 'insert'
            icon.source: 'qrc:///icons/oxygen/32x32/actions/insert.png'
            implicitWidth: 20
            implicitHeight: 20
            onClicked: spinner.value = root.playheadFrame()
            Shotcut.HoverTip { text: row.tip }
        }
    }

    // One channel of the mask: its switch, its centre and its half-width, levels 0..255.
    component LevelRow: RowLayout {
        id: level
        property string channel
        property string label
        Layout.columnSpan: 3
        CheckBox {
            text: qsTr('Mask on %1').arg(level.label)
            checked: filter.get('use_' + level.channel) === '1'
            onClicked: filter.set('use_' + level.channel, checked ? 1 : 0)
        }
        Shotcut.SliderSpinner {
            id: centre
            minimumValue: 0; maximumValue: 255
            value: filter.getDouble(level.channel + '_value')
            onValueChanged: filter.set(level.channel + '_value', value)
        }
        Label { text: '±' }
        Shotcut.SliderSpinner {
            id: halfWidth
            minimumValue: 0; maximumValue: 255
            value: filter.getDouble(level.channel + '_range')
            onValueChanged: filter.set(level.channel + '_range', value)
        }
        // Presets, the eyedropper and a reopened project set them too.
        Connections {
            target: filter
            function onChanged() {
                centre.value = filter.getDouble(level.channel + '_value');
                halfWidth.value = filter.getDouble(level.channel + '_range');
            }
        }
    }

    Connections {
        function onChanged() { setControls() }
        function onInChanged() { setControls() }
        function onOutChanged() { setControls() }
        target: filter
    }

    Connections {
        function onPositionChanged() { setControls() }
        target: producer
    }
}
