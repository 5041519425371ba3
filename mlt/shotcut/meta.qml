// Shotcut's entry of the filter: MLT's link "parvane", which counts the clip's own frames
// whatever the clip's in point.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Link
    isAudio: false
    name: qsTr('Parvane: Area Copy')
    keywords: qsTr('copy area rectangle frames mask key time', 'search keywords') + ' parvane'
    mlt_service: 'parvane'
    qml: 'ui.qml'
    allowMultiple: true
}
