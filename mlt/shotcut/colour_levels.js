// A colour picked from Shotcut's picture (red, green, blue from 0 to 1) as the levels of the
// filter's mask (0..255, as in the settings window): studio-range Y, Cb, Cr by the clip's
// colour space, BT.709 for "709", BT.601 otherwise.
.pragma library

function levels(red, green, blue, colourspace) {
    var kr = 0.299, kb = 0.114;
    if (String(colourspace) === '709') {
        kr = 0.2126;
        kb = 0.0722;
    }
    var y = kr * red + (1 - kr - kb) * green + kb * blue;
    return {
        y: Math.round(16 + 219 * y),
        cb: Math.round(128 + 224 * (blue - y) / (2 * (1 - kb))),
        cr: Math.round(128 + 224 * (red - y) / (2 * (1 - kr)))
    };
}

// The same for a colour by its name as the colour picker gives it: #RRGGBB or #AARRGGBB.
function levelsOfName(name, colourspace) {
    var hex = String(name).replace('#', '');
    var rgb = hex.length === 8 ? hex.substring(2) : hex;
    return levels(parseInt(rgb.substring(0, 2), 16) / 255, parseInt(rgb.substring(2, 4), 16) / 255,
                  parseInt(rgb.substring(4, 6), 16) / 255, colourspace);
}

// The clip's colour space as MLT's producer gives it ("601", "709", ...); where the producer
// names none, MLT's own rule: 709 from 720 lines up.
function clipColourspace(producer, profile) {
    var named = producer.getDouble('meta.media.colorspace');
    if (named === 709 || named === 601)
        return String(named);
    var height = producer.getDouble('meta.media.height');
    return (height > 0 ? height : profile.height) >= 720 ? '709' : '601';
}
