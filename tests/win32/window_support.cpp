/*
 * Redirects six entries of the plug-in's import table to hooks that record its calls, and drives
 * its settings window for the tests. The first call of plugin() loads the module and installs the
 * hooks; from then on each hook passes its call to the saved real function, and adds a ModuleCall
 * if recording is on. Calls that the tests make go through their own imports and leave no record.
 * open() prepares the host state, the block and an empty record before the window is opened.
 */
#include "tests/win32/window_support.h"

#include <string.h>

std::vector<ModuleCall> module_calls;
bool recording_module_calls = false;

namespace {

// Each is filled from the import slot's previous target just after that slot is redirected, so the
// plug-in must make no such call in between.
decltype(&CreateWindowExA) real_create_window;
decltype(&CreateFontA) real_create_font;
decltype(&DeleteObject) real_delete_object;
decltype(&SendMessageA) real_send_message;
decltype(&SetFocus) real_set_focus;
decltype(&ImmAssociateContext) real_imm_associate;

ModuleCall blank(ModuleCall::What what) {
    ModuleCall c{};
    c.what = what;
    return c;
}

HWND WINAPI create_window_hook(DWORD ex_style, LPCSTR class_name, LPCSTR text, DWORD style,
                               int x, int y, int width, int height, HWND parent, HMENU menu,
                               HINSTANCE instance, LPVOID param) {
    // An index, not a pointer: calls made while the window is being created can add records and
    // move the vector's storage. With 5 records present this call takes slot 5, and nested calls
    // follow from 6.
    size_t slot = module_calls.size();
    if (recording_module_calls) {
        ModuleCall c = blank(ModuleCall::CREATE_WINDOW);
        // A class may be given as an atom, a small number in the low word; reading that as a
        // string would fault.
        c.class_name = HIWORD(reinterpret_cast<uintptr_t>(class_name)) ? class_name : "#atom";
        c.text = text ? text : "";
        c.style = style;
        c.ex_style = ex_style;
        c.x = x, c.y = y, c.width = width, c.height = height;
        c.parent = parent, c.menu = menu, c.instance = instance, c.param = param;
        // The caller's own text pointer, so that null can still be told from an empty string,
        // which look the same in `text`.
        c.handle = const_cast<char*>(text);
        module_calls.push_back(c);
    }
    HWND created = real_create_window(ex_style, class_name, text, style, x, y, width, height,
                                      parent, menu, instance, param);
    // The handle is known only now. The size is tested again because the records may have been
    // cleared during the call.
    if (recording_module_calls && slot < module_calls.size())
        module_calls[slot].window = created;
    return created;
}

HFONT WINAPI create_font_hook(int height, int width, int escapement, int orientation, int weight,
                              DWORD italic, DWORD underline, DWORD strike_out, DWORD charset,
                              DWORD out_precision, DWORD clip_precision, DWORD quality,
                              DWORD pitch_and_family, LPCSTR face) {
    HFONT font = real_create_font(height, width, escapement, orientation, weight, italic,
                                  underline, strike_out, charset, out_precision, clip_precision,
                                  quality, pitch_and_family, face);
    if (recording_module_calls) {
        ModuleCall c = blank(ModuleCall::CREATE_FONT);
        c.height = height, c.width = width;
        // Eleven arguments and a closing 0 fill the twelve ints of `font`: weight is at index 2,
        // pitch and family at 10.
        const int rest[12] = { escapement, orientation, weight, int(italic), int(underline),
                               int(strike_out), int(charset), int(out_precision),
                               int(clip_precision), int(quality), int(pitch_and_family), 0 };
        memcpy(c.font, rest, sizeof(rest));
        c.text = face ? face : "";
        c.handle = font;
        module_calls.push_back(c);
    }
    return font;
}

BOOL WINAPI delete_object_hook(HGDIOBJ object) {
    if (recording_module_calls) {
        ModuleCall c = blank(ModuleCall::DELETE_OBJECT);
        c.handle = object;
        module_calls.push_back(c);
    }
    return real_delete_object(object);
}

LRESULT WINAPI send_message_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Recorded before it is sent, so a message comes ahead of those its handling causes. A pointer
    // in lparam is kept as a number; what it points to is not copied.
    if (recording_module_calls) {
        ModuleCall c = blank(ModuleCall::SEND);
        c.window = window, c.message = message, c.wparam = wparam, c.lparam = lparam;
        module_calls.push_back(c);
    }
    return real_send_message(window, message, wparam, lparam);
}

HWND WINAPI set_focus_hook(HWND window) {
    if (recording_module_calls) {
        ModuleCall c = blank(ModuleCall::SET_FOCUS);
        c.window = window;
        module_calls.push_back(c);
    }
    return real_set_focus(window);
}

HIMC WINAPI imm_associate_hook(HWND window, HIMC context) {
    if (recording_module_calls) {
        ModuleCall c = blank(ModuleCall::IMM_ASSOCIATE);
        c.window = window;
        c.handle = context;
        module_calls.push_back(c);
    }
    return real_imm_associate(window, context);
}

// Fn is deduced from both the replacement and the saved pointer, so a hook whose signature differs
// from the real function does not compile.
template <typename Fn>
void hook(HMODULE module, const char* dll, const char* name, Fn replacement, Fn* real) {
    // A function that the plug-in does not import is not recorded, and the tests that look
    // for its calls fail on their own.
    *real = reinterpret_cast<Fn>(hook_import(module, dll, name, reinterpret_cast<void*>(replacement)));
    if (!*real)
        ADD_FAILURE() << "the plug-in does not import " << name << " from " << dll;
}

// Must run once per module: a second run would save the hooks themselves as the real functions,
// and each would then call itself without end.
void hook_plugin(HMODULE module) {
    hook(module, "user32.dll", "CreateWindowExA", &create_window_hook, &real_create_window);
    hook(module, "gdi32.dll", "CreateFontA", &create_font_hook, &real_create_font);
    hook(module, "gdi32.dll", "DeleteObject", &delete_object_hook, &real_delete_object);
    hook(module, "user32.dll", "SendMessageA", &send_message_hook, &real_send_message);
    hook(module, "user32.dll", "SetFocus", &set_focus_hook, &real_set_focus);
    hook(module, "imm32.dll", "ImmAssociateContext", &imm_associate_hook, &real_imm_associate);
}

}  // namespace

const char* plugin_path() {
    return PARVANE_DLL;
}

const LoadedPlugin& plugin() {
    static LoadedPlugin loaded;
    // The descriptor marks a finished load. Without a module there is nothing to return a
    // reference to, so a failed load ends the whole process.
    if (!loaded.descriptor) {
        char error[512] = "";
        if (!load_plugin(plugin_path(), &loaded, error, sizeof(error))) {
            ADD_FAILURE() << error;
            abort();
        }
        hook_plugin(loaded.module);
    }
    return loaded;
}

// A write through this reference changes the module's memory at once but sends no message, so
// controls already on screen do not follow it.
CopySettings& block() {
    return *static_cast<CopySettings*>(plugin().descriptor->extra_data);
}

// Works on a loaded 32-bit image, where table offsets count from the module's base. Calls through
// addresses got from GetProcAddress do not pass through this table.
void* hook_import(HMODULE module, const char* dll, const char* function, void* replacement) {
    auto base = reinterpret_cast<uint8_t*>(module);
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
    for (; desc->Name; ++desc) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + desc->Name), dll) != 0)
            continue;
        // Two parallel arrays: the first still holds the names, while the loader has overwritten
        // the second with the addresses that calls go through.
        auto names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + desc->OriginalFirstThunk);
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + desc->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name, and its value is not an offset that could be
            // followed.
            if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32)
                continue;
            auto by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0)
                continue;
            // The table's page may be read-only once loaded, so it is opened for the write and
            // then given back its old protection.
            DWORD old;
            VirtualProtect(&slots->u1.Function, sizeof(DWORD), PAGE_READWRITE, &old);
            void* previous = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<DWORD>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(DWORD), old, &old);
            return previous;
        }
    }
    return nullptr;
}

std::string window_text(HWND window) {
    int length = GetWindowTextLengthA(window);
    std::string text(size_t(length) + 1, '\0');
    // The buffer has room for the terminating null, which the resize drops. The reported length
    // can exceed the real one, so the count actually copied decides.
    int got = GetWindowTextA(window, &text[0], length + 1);
    text.resize(size_t(got));
    return text;
}

std::string class_name(HWND window) {
    char name[256] = "";
    GetClassNameA(window, name, sizeof(name));
    return name;
}

RECT rect_in_parent(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    // A RECT is mapped as two points, its corners. A label created at 17, 40 with size 50 x 18
    // gives 17, 40, 67, 58.
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> all;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        all.push_back(c);
    return all;
}

// Treats the block as an array of int32_t, so field numbers must follow the order of its members;
// the number is not checked.
int32_t& field_of(CopySettings& s, int field) {
    return reinterpret_cast<int32_t*>(&s)[field];
}

// For 640 x 480 and 1000 frames, a left edge runs 0 to 639, the right edge 1 to 640, and a frame 0
// to 1000 inclusive. The default covers the checkbox flags.
Bounds expected_bounds(int field, int32_t w, int32_t h, int32_t frames) {
    switch (field) {
    case F_SRC_START: case F_SRC_END: case F_DST_START: case F_DST_END: return { 0, frames };
    case F_AREA_LEFT: case F_DST_LEFT: return { 0, w - 1 };
    case F_AREA_TOP: case F_DST_TOP: return { 0, h - 1 };
    case F_AREA_RIGHT: return { 1, w };
    case F_AREA_BOTTOM: return { 1, h };
    case F_Y_VALUE: case F_CB_VALUE: case F_CR_VALUE: return { 0, 255 };
    case F_Y_RANGE: case F_CB_RANGE: case F_CR_RANGE: return { 0, 128 };
    default: return { 0, 1 };
    }
}

// Indexed by field number, which is not identifier order: area_left (1007) comes before area_top
// (1005). Identifiers changed in kControls must be changed here too.
const FieldControls kFieldIds[FIELD_COUNT] = {
    { 1003, 1004, 0 }, { 1030, 1031, 0 },                       // src_start, src_end
    { 1007, 1008, 0 }, { 1005, 1006, 0 },                       // area_left, area_top
    { 1009, 1010, 0 }, { 1011, 1012, 0 },                       // area_right, area_bottom
    { 1032, 1033, 0 }, { 1038, 1039, 0 },                       // dst_start, dst_end
    { 1036, 1037, 0 }, { 1034, 1035, 0 },                       // dst_left, dst_top
    { 0, 0, 1013 }, { 1014, 1015, 0 }, { 1016, 1017, 0 },       // use_y, y_value, y_range
    { 0, 0, 1018 }, { 1019, 1020, 0 }, { 1021, 1022, 0 },       // use_cb, cb_value, cb_range
    { 0, 0, 1023 }, { 1024, 1025, 0 }, { 1026, 1027, 0 },       // use_cr, cr_value, cr_range
    { 0, 0, 1028 },                                             // invert
};

void SettingsWindowTest::open(const CopySettings& start, int32_t max_width, int32_t max_height,
                              int32_t max_frames) {
    // The maxima and the block must be in place before the window opens, since its build takes
    // ranges and values from them.
    host_state.enabled = 1;
    host_state.max_width = max_width;
    host_state.max_height = max_height;
    host_state.max_frames = max_frames;
    host_state.owner_answer = 0;
    host_state.before_callback = nullptr;
    block() = start;
    // Cleared after block() has loaded the plug-in, and switched on before opening, so the records
    // begin with this window's own build.
    module_calls.clear();
    recording_module_calls = true;
    host_reset_records();
    window_ = open_settings_window(plugin(), kEditHandle);
    // A failed ASSERT leaves only open(); the calling test goes on, with window_ null.
    ASSERT_NE(nullptr, window_);
}

void SettingsWindowTest::TearDown() {
    host_state.before_callback = nullptr;
    // window_ is null if the test never opened a window or opening failed. Recording stays on, so
    // calls made while closing remain until the next open().
    if (window_)
        close_settings_window(window_);
    window_ = nullptr;
}

void SettingsWindowTest::type_into(int field, const char* text) {
    // ES_NUMBER and the text limit restrict typing, not WM_SETTEXT, so signs and overlong text get
    // through. The field's rule has run by the time this returns.
    SendMessageA(edit(field), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void SettingsWindowTest::click(int field) {
    SendMessageA(control(kFieldIds[field].check), BM_CLICK, 0, 0);
}

bool SettingsWindowTest::checked(int field) const {
    // The boxes are BS_CHECKBOX, which do not change their own mark on a click, so this reads what
    // the module last set.
    return SendMessageA(control(kFieldIds[field].check), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

CopySettings in_bounds_block() {
    CopySettings s = example_settings();
    s.src_end = 20;   // the rules' worked example starts from the pair 10, 20
    return s;
}
