// What the window tests share: the plug-in under test loaded once into the stand-in host,
// a fixture that opens its settings window over a given block and bounds, and small readers
// of the real controls.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <imm.h>

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parvane-host/runtime/stand_in_host.h"
#include "examples/example_settings.h"
#include "settings/copy_settings.h"

// The plug-in's file, from the build (PARVANE_DLL is set by tests/win32/CMakeLists.txt).
const char* plugin_path();

// The plug-in, loaded on first use and kept for the process.
const LoadedPlugin& plugin();

// The module's live settings block, reached as the host reaches it.
CopySettings& block();

// Replaces one entry of `module`'s import table (the entry of `function` imported from
// `dll`, compared without case) and answers the entry's previous target, or null if the
// module does not import it.
void* hook_import(HMODULE module, const char* dll, const char* function, void* replacement);

// What the plug-in asked of Windows, recorded through its import table while recording is
// on: the calls that build, feed and tear down its controls. Each call goes on to Windows.
struct ModuleCall {
    enum What { CREATE_WINDOW, CREATE_FONT, DELETE_OBJECT, SEND, SET_FOCUS, IMM_ASSOCIATE };
    What what;
    HWND window;               // target (SEND, SET_FOCUS, IMM_ASSOCIATE) or the created window
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    std::string class_name, text;   // CREATE_WINDOW; text is the face name for CREATE_FONT
    DWORD style, ex_style;
    int x, y, width, height;   // CREATE_WINDOW's rectangle; CREATE_FONT's height and width
    HWND parent;
    HMENU menu;
    HINSTANCE instance;
    void* param;
    int font[12];              // CREATE_FONT: escapement ... pitch and family, in order
    void* handle;              // CREATE_FONT's result, DELETE_OBJECT's argument, the context
};
extern std::vector<ModuleCall> module_calls;
extern bool recording_module_calls;

// The window's text as bytes (code page 932 when it is the module's own text).
std::string window_text(HWND window);
std::string class_name(HWND window);
// The window's rectangle in its parent's client coordinates.
RECT rect_in_parent(HWND window);
// The children of `parent` from the first created on (GW_CHILD, then GW_HWNDNEXT).
std::vector<HWND> children(HWND parent);

// The field's value in a block, by number.
int32_t& field_of(CopySettings& s, int field);

// Bounds as the module computes them for these maxima (the foundation's rule, restated here
// so that a wrong range is caught rather than copied).
struct Bounds { int32_t lo, hi; };
Bounds expected_bounds(int field, int32_t max_width, int32_t max_height, int32_t max_frames);

// The edit, up-down and checkbox identifiers of each field (0 where it has none).
struct FieldControls { int edit, updown, check; };
extern const FieldControls kFieldIds[FIELD_COUNT];

// The edit handle that the stand-in host passes with every message.
static void* const kEditHandle = reinterpret_cast<void*>(0x0ED17);

class SettingsWindowTest : public ::testing::Test {
protected:
    // Writes `start` into the block as the host would, sets the maxima, opens the window and
    // sends HOSTMSG_INIT; the records start afresh before it.
    void open(const CopySettings& start, int32_t max_width = 640, int32_t max_height = 480,
              int32_t max_frames = 1000);
    void TearDown() override;

    HWND control(int id) const { return GetDlgItem(window_, id); }
    HWND edit(int field) const { return control(kFieldIds[field].edit); }
    HWND updown(int field) const { return control(kFieldIds[field].updown); }
    std::string edit_text(int field) const { return window_text(edit(field)); }
    // Sets the edit's text with WM_SETTEXT, as pasting would: the edit reports EN_CHANGE.
    void type_into(int field, const char* text);
    // A click on the field's checkbox (BM_CLICK: button down and up, then BN_CLICKED).
    void click(int field);
    bool checked(int field) const;

    HWND window_ = nullptr;
};

// The example block with src_end 20: every value inside the bounds of a 640 x 480 picture
// of 1000 frames, every pair in order.
CopySettings in_bounds_block();
