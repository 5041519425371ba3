// The filter's fields in Shotcut: one whole-number box per field of the settings text, by
// the same names, and the preview switch. Frame numbers are the clip's frames from 0.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

Item {
    id: root
    width: 400
    height: 560

    // name, label, largest value (the rest are any whole number the box takes)
    property var fields: [
        ['src_start', qsTr('Source start frame')], ['src_end', qsTr('Source end frame')],
        ['area_left', qsTr('Area left')], ['area_top', qsTr('Area top')],
        ['area_right', qsTr('Area right (excluded)')], ['area_bottom', qsTr('Area bottom (excluded)')],
        ['dst_start', qsTr('Destination start frame')], ['dst_end', qsTr('Destination end frame')],
        ['dst_left', qsTr('Destination left')], ['dst_top', qsTr('Destination top')],
        ['use_y', qsTr('Mask on Y (0/1)')], ['y_value', qsTr('Y value')], ['y_range', qsTr('Y range')],
        ['use_cb', qsTr('Mask on Cb (0/1)')], ['cb_value', qsTr('Cb value')], ['cb_range', qsTr('Cb range')],
        ['use_cr', qsTr('Mask on Cr (0/1)')], ['cr_value', qsTr('Cr value')], ['cr_range', qsTr('Cr range')],
        ['invert', qsTr('Invert mask (0/1)')]
    ]

    Component.onCompleted: {
        if (filter.isNew) {
            for (var i = 0; i < fields.length; ++i)
                filter.set(fields[i][0], 0);
            filter.set('preview', 0);
        }
    }

    ScrollView {
        anchors.fill: parent
        clip: true

        GridLayout {
            columns: 2
            anchors.margins: 8

            Repeater {
                model: root.fields.length * 2
                delegate: Loader {
                    property int field: Math.floor(index / 2)
                    sourceComponent: index % 2 === 0 ? labelCell : boxCell
                }
            }

            Label {
                text: qsTr('Preview')
                Layout.alignment: Qt.AlignRight
            }
            CheckBox {
                objectName: 'preview'
                checked: filter.get('preview') === '1'
                onClicked: filter.set('preview', checked ? 1 : 0)
            }
        }
    }

    Component {
        id: labelCell
        Label {
            text: root.fields[field][1]
        }
    }
    Component {
        id: boxCell
        SpinBox {
            objectName: root.fields[field][0]
            editable: true
            from: -2147483647
            to: 2147483647
            value: filter.getDouble(root.fields[field][0])
            onValueModified: filter.set(root.fields[field][0], value)
        }
    }
}
