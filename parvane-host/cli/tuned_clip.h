// The clip that the host's main window shows while a person tunes the plug-in: the window
// reads the frame that it shows, host_cached_frame the source frame that the plug-in asks
// for, each into a picture of its own, from a Y4M file or a spooled pipe.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "parvane-host/clip/y4m.h"
#include "parvane-host/runtime/tuning_window.h"

struct TunedClip {
    Y4mClip file;
    int32_t length = 0;
    std::vector<uint8_t> planes;
    std::vector<YcPixel> cached;       // pitch = width
    int64_t cached_frame = -1;
    std::string error;                 // the first damage found after opening
};

// Opens the clip and indexes every frame, for its length. False with a message that names
// the file. The clip's file closes with it.
bool open_clip(const std::string& path, TunedClip* c, std::string* error);
// Indexes a clip whose header c->file has read. False with a reason, which names no file.
bool index_clip(TunedClip* c, std::string* error);

// Points host_state.frames at the clip and answers the clip as the main window reads it.
TuningClip serve_tuned_clip(TunedClip* c);
