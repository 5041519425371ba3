// Shotcut's entry of MLT's filter "parvane": the copy area and the destination as rectangles
// on the picture (vui.qml), keyframable, and the other fields in the filter's panel (ui.qml).
// Frame numbers are the clip's own frames from 0, whatever the clip's in point.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    objectName: 'parvaneAreaCopy'
    isAudio: false
    name: qsTr('Parvane: Area Copy')
    keywords: qsTr('copy area rectangle frames mask key time patch', 'search keywords') + ' parvane'
    mlt_service: 'parvane'
    qml: 'ui.qml'
    vui: 'vui.qml'
    allowMultiple: true

    keyframes {
        allowAnimateIn: false
        allowAnimateOut: false
        parameters: [
            Parameter {
                name: qsTr('Copy area')
                property: 'area'
                isRectangle: true
            },
            Parameter {
                name: qsTr('Destination')
                property: 'destination'
                isRectangle: true
            }
        ]
    }
}
