// The service's properties as one frame's values: the 20 fields of the settings text by
// their names, `area` and `destination` (MLT rectangles), `mask_colour` (an MLT colour),
// `preview` and `settings`.
//
// Every value is read strictly: a field is a whole number of 32 bits; the four frame fields
// may also be MLT time values ("hh:mm:ss.mmm", "hh:mm:ss:ff"), counted in frames of the
// clip; the six position fields may also be MLT animation strings, as `area` and
// `destination` may. Anything else is an error naming the property, never a 0.
//
// Positions are in the profile's pixels (the project's), animated values taken at the
// frame's position, and scaled to the picture being rendered only when its size is known
// (scaled_settings), as MLT's own rectangle filters do. The mask colour, likewise, becomes
// the mask's Y, Cb and Cr centres only once the picture's colour space is known.
#pragma once

#include <stdint.h>

#include <set>
#include <string>

#include <framework/mlt.h>

#include "settings/copy_settings.h"

// The copy area's four edges and the destination's top-left corner, in the profile's pixels.
enum PositionIndex { P_AREA_LEFT, P_AREA_TOP, P_AREA_RIGHT, P_AREA_BOTTOM, P_DST_LEFT, P_DST_TOP,
                     POSITION_COUNT };

struct FrameValues {
    CopySettings settings;              // the position fields are set by scaled_settings
    double positions[POSITION_COUNT];
    int32_t preview;
    bool colour_given;                  // `mask_colour` gives the centres, by scaled_settings
    mlt_color mask_colour;
};

// What a service keeps between frames to read its properties. Under the service's lock.
struct PropertyReader {
    std::string root;                   // the project's folder, where a project made the service
    std::string given;                  // the `settings` value last read, and
    std::string loaded_error;           // why its file was not taken, or empty
    CopySettings from_file = {};
    std::set<std::string> warned;       // property names already looked at for warnings
    // MLT's animations of the values, kept apart from the service's properties: reading an
    // animation rewrites the property's text (its key frames clamped to the length, their
    // values interpolated), which must stay the user's. Made at the first animated value.
    mlt_properties animations = nullptr;
    ~PropertyReader();
};

// The values of the frame at `position` of `length` (the service's own position, as MLT's
// animations count). False with one line naming the property or file.
bool read_frame_values(mlt_service self, PropertyReader* reader, mlt_position position,
                       mlt_position length, FrameValues* out, std::string* error);

// The settings for a picture of width x height in the colour space `colourspace` (601 or
// 709): positions scaled from the profile's size (exact at that size) and rounded to whole
// pixels; the mask colour, where given, as the centres.
CopySettings scaled_settings(const FrameValues& v, mlt_profile profile, int32_t width,
                             int32_t height, int colourspace);

// The colour space of a picture that the frame holds, 709 or 601: the frame's own
// `colorspace` where it names one of them, else the clip producer's
// `meta.media.colorspace`, else 709 from 720 lines up (the clip's, else the profile's).
// Shotcut's eyedropper takes the same rule (mlt/shotcut/colour_levels.js).
int picture_colourspace(mlt_frame frame, mlt_producer source, mlt_profile profile);

// A colour's studio-range levels (0..255) by BT.709 or BT.601, rounded half up.
void colour_levels(mlt_color c, int colourspace, int32_t* y, int32_t* cb, int32_t* cr);

// Logs a warning or an error once for each text: MLT may make a service twice for one use
// (melt does), and every frame of a broken service fails alike.
void log_once(mlt_service self, int level, const std::string& line);

// Whether `name` is a property name close to one of the effect's without being one (a
// misspelling such as "src_strat"); the editors' own names (with ':', '_' or '.') never are.
bool looks_like_field(const char* name);

// The folder of the project that MLT is loading on this thread, or empty: the `root` of the
// MLT XML document being read, against which relative settings paths resolve, as MLT
// resolves a clip's resource. watch_project_loading registers the listeners that know it.
std::string project_root_now();
void watch_project_loading();
