// A Y4M clip indexed frame by frame, as the host's main window shows it while a person
// tunes the plug-in (serve_indexed_clip answers it as the window's TuningClip): the window
// reads the frame that it shows, host_cached_frame the source frame that the plug-in asks
// for, both through the source frames of the pipeline (pipeline/source_frames.h), from a
// Y4M file or a spooled pipe. Its workers read the frames that the next step is likely to
// show and ask for while the window draws this one.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "media/y4m.h"
#include "media/band_pool.h"
#include "pipeline/shared_input.h"
#include "pipeline/source_frames.h"
#include "parvane-host/runtime/tuning_window.h"

struct IndexedClip {
    Y4mClip file;
    int32_t length = 0;
    std::string error;                 // the first damage found after opening
    std::string damage;                // why indexing stopped before the file's end, or empty
    // Made by index_clip; the pool goes first, so that no read runs on the others.
    std::unique_ptr<SharedInput> input;
    std::unique_ptr<SourceFrames> frames;
    std::unique_ptr<BandPool> pool;

    ~IndexedClip();
};

// Opens the clip and indexes every frame, for its length. A damaged frame after the first
// ends the clip there, and c->damage says why: the frames before it are usable. False with a
// message that names the file. The clip's file closes with it.
bool open_clip(const std::string& path, IndexedClip* c, std::string* error);
// Indexes a clip whose header c->file has read. False with a reason, which names no file.
bool index_clip(IndexedClip* c, std::string* error);

// Points the edit's frames at the clip and answers the clip as the main window reads it.
TuningClip serve_indexed_clip(IndexedClip* c, HostEdit* edit);
