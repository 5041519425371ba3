// The host's main window while a person tunes the plug-in: it shows one frame of the clip as
// process_frame leaves it, owns the plug-in's settings window, steps through the clip with the
// keys and the wheel (its own and those that the settings window forwards to its owner), a
// frame slider and a frame-number box, and draws the host's own preview checkbox "範囲確認",
// which is checkbox_values[0].
//
// The picture is drawn afresh after every message that the plug-in answers nonzero, after a
// step, after the checkbox and after a reload, and never while a plug-in procedure is still
// running: a redraw asked for inside one waits until the outermost call has returned. Steps
// asked for by keys, the wheel and the slider are merged: the frame is made once the input
// that waits in the queue has been read, so that a held key never runs ahead of the picture.
//
// The person points in the picture as the editor's own tools do (tuning/pointing.h), and
// the host sets the block as the editor does when it loads a project (write the block,
// HOSTMSG_UPDATE). Every change of the block, whoever made it, is a step that Ctrl+Z takes
// back and Ctrl+Y or Ctrl+Shift+Z does again (tuning/history.h), from either window and
// from a field being typed into as well.
// B shows the frame before the plug-in ("before") and again after it; Space plays at the
// clip's rate, dropping frames rather than falling behind, and L makes it loop over the
// destination range; F1 lists every key and mouse action.
// Zoom: Ctrl+wheel, 1 (1:1), 0 (fit), + and - (x2, /2, 1/16 to 16); the middle or right
// button pans; the status line reads out the pixel under the cursor (in the clip's own
// levels too when they are 10 or 12 bits). The slider marks the source range above its
// groove and the destination range below it. Ctrl+S and Ctrl+Shift+S save through the
// TuningFile that the window is opened with.
//
// One main window at a time, on the thread that calls these functions, like the settings
// window of stand_in_host.h.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

#include "media/band_pool.h"
#include "parvane-host/runtime/stand_in_host.h"
#include "settings/copy_settings.h"
#include "tuning/layout.h"
#include "tuning/playback.h"

// The clip being tuned. The edit that the window is opened with serves the same pictures to
// host_cached_frame.
struct TuningClip {
    int32_t width, height;   // at least 1 x 1
    int32_t length;          // frames, at least 1
    // Writes frame `frame` (0 <= frame < length) into `height` rows of `pitch` pixels, or
    // answers false when it cannot be read (the reader keeps its reason).
    bool (*read)(void* context, int32_t frame, YcPixel* picture, int32_t pitch);
    void* context;
    const char* name;        // for the title, code page 932
    BandPool* pool;          // the clip's workers, which also convert the picture; or null
    FrameRate rate;          // for timecodes and playback; 25 a second when not given
    int32_t depth;           // bits a sample, for the readout: 10 and 12 beside 8; 0 for 8
    // Why the clip ends before its file does (a damaged frame), or null: said in a box when
    // the person reaches its last frame, and in the title from then on.
    const char* damage;
};

// Where the settings came from. F5 reads them afresh: `read` fills `settings` or answers
// false, and then the block stays as it is; `reloaded`, when given, is told once the
// reloaded block stands in the settings window. Ctrl+S calls `save` (as false) and
// Ctrl+Shift+S (as true: Save As), from the message loop; either may be null.
struct TuningFile {
    bool (*read)(void* context, CopySettings* settings);
    void* context;
    void (*reloaded)(void* context);
    void (*save)(void* context, bool as);
};

// Makes the main window, sized so that the picture fits the screen with its aspect kept
// (1:1 whenever it fits) and the checkbox below it, puts the settings window beside it
// (HOSTMSG_INIT through open_settings_window), ticks the checkbox as `preview` says and draws
// `frame`, held in the clip. Null if a window cannot be made. No input is handled before it
// returns: the block then holds what the build made of the settings, and nothing else.
HWND open_tuning_window(const LoadedPlugin& plugin, const TuningClip& clip,
                        const TuningFile& file, void* edit_handle, int32_t frame,
                        bool preview);
HWND tuning_settings_window();   // null while no main window is open
int32_t tuning_frame();

void tuning_go_to(int32_t frame);         // held in 0 .. length - 1; redraws
void tuning_set_preview(bool on);         // ticks or clears the checkbox; redraws
// Writes `s` into the plug-in's block, sends HOSTMSG_UPDATE so that the controls show it,
// and redraws.
void tuning_reload(const CopySettings& s);

// Steps that a person asks for (keys, wheel, slider, the frame box): merged with the input
// that waits, drawn from the message loop.
void tuning_ask_frame(int32_t frame);

// Sets the fields of `s` that the person pointed at, as the editor loads a project: one
// step of the history.
void tuning_edit(const CopySettings& s);
bool tuning_undo();                       // false when there is nothing to take back
bool tuning_redo();                       // false when there is nothing to do again

// The picture's scale: 0 fits it into the window (tuning/view.h), else the number of
// screen pixels per picture pixel, 1/16 to 16.
void tuning_set_zoom(double scale);
double tuning_scale();                    // as drawn, also when fitted
// Key S: the picture shows the source frame that the current destination frame takes its
// area from, with the copy area outlined. False on a frame that is no destination frame.
bool tuning_show_source(bool on);

// The status line as drawn: the zoom and the pixel under the cursor.
const char* tuning_status_text();

// A line under the status line for what the person must know (values that the window
// build brought into the clip's bounds, a read-only file), and a note in the title.
void tuning_set_notice(const char* text);
void tuning_set_title_note(const char* text);
// The block as the file `name` holds it now: the title names the file and says "unsaved
// changes" while the block differs from `s`.
void tuning_set_saved(const CopySettings& s, const char* name);
bool tuning_unsaved();
// B: the frame as the clip holds it, untouched by the plug-in, or after it again.
void tuning_show_before(bool on);
// Where the main window stands and how it shows the picture (tuning/layout.h), which the
// caller remembers between runs.
bool tuning_layout(TuningLayout* layout);     // false while no main window is open
// Moves and sizes the main window as `layout` says, when the rectangle lies on the screen
// far enough to be grabbed, and zooms; the settings window follows beside it.
void tuning_apply_layout(const TuningLayout& layout);

// Space and L.
void tuning_play(bool on);
bool tuning_playing();
void tuning_set_loop(bool on);

// Where the latest frame's making went, in seconds: the clip's read of the frame shown, the
// plug-in's run (its fetch of the source frame included), the conversion for the screen and
// the drawing up to the screen's own work, which GdiFlush waits for. The title and the frame
// box follow from the message loop.
struct TuningStepTimes {
    double read, plugin, convert, draw;
};
TuningStepTimes tuning_step_times();

// Whether a frame could not be read since the window opened; its picture then shows black.
bool tuning_read_failed();

// The main window's picture as drawn: display_width x display_height pixels of 0x00RRGGBB,
// top row first, and the picture's size on the screen.
const uint32_t* tuning_display(int32_t* display_width, int32_t* display_height);

// The client areas of the main window and of the settings window side by side, as they
// are drawn: width x height pixels of R, G, B bytes, top row first.
bool capture_tuning_windows(std::vector<uint8_t>* rgb, int* width, int* height);

// Until the person closes the settings window or the main window. Answers as
// run_message_loop_until_closed does.
int run_tuning_loop();

// HOSTMSG_EXIT, then destroys the settings window and the main window.
void close_tuning_window();
