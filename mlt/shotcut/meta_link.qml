// Shotcut's entry of MLT's link "parvane", for chains: the same panel as the filter's
// (ui.qml); Shotcut draws no controls on the picture for links. Frame numbers are the clip's
// own frames from 0, whatever the clip's in point.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Link
    objectName: 'parvaneAreaCopyLink'
    isAudio: false
    name: qsTr('Parvane: Area Copy (link)')
    keywords: qsTr('copy area rectangle frames mask key time patch', 'search keywords') + ' parvane'
    mlt_service: 'parvane'
    qml: 'ui.qml'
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
