// The window procedure that the host calls with the settings window's messages and its own.
#include "ui/settings_window.h"

#include <commctrl.h>

#include "settings/copy_settings.h"
#include "ui/control_table.h"
#include "ui/field_rules.h"

// Leaves the keyboard focus on the settings window, whatever held it, so that the keys the
// user presses next reach the owner through the forwarding below.
static void focus_settings_window(HWND window) {
    SetFocus(nullptr);
    SetFocus(window);
}

static int32_t enabled_answer(PluginDescriptor* descriptor) {
    return descriptor->services->host_is_enabled(descriptor);
}

void create_controls(HINSTANCE module_instance, HWND window) {
    // Taken before anything exists: every control that comes up rewrites fields of the live
    // block through its rule, and the values to show are the ones the block held now.
    const CopySettings snapshot = settings_block;
    build_controls(module_instance, window);
    show_settings(snapshot);
}

void refresh_controls() {
    // Before the first build, or once the window it filled has gone, the kept handles name
    // no controls of ours (or, after the window has gone, possibly someone else's).
    if (!controls_exist())
        return;
    // Taken first: each position set runs that field's rule, which may move its partner in
    // the live block before the partner's own position is set.
    const CopySettings snapshot = settings_block;
    show_settings(snapshot);
}

int32_t HOST_CALL settings_window_proc(void* window_handle, uint32_t message, uintptr_t wparam,
                                       intptr_t lparam, void* edit_handle,
                                       PluginDescriptor* descriptor) {
    HWND window = static_cast<HWND>(window_handle);
    switch (message) {
    case WM_NOTIFY: {
        // Any up-down's step, before it moves; the step goes ahead, and its edit's EN_CHANGE
        // brings the field's rule in through WM_COMMAND.
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
        if (header && header->code == static_cast<UINT>(UDN_DELTAPOS))
            focus_settings_window(window);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_MOUSEWHEEL:
        // The host's own window handles the keys and the wheel; with no owner this goes nowhere.
        SendMessageA(GetWindow(window, GW_OWNER), message, wparam, lparam);
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == BN_CLICKED) {
            const int field = field_for_id(id, CHECK);
            if (field == NO_FIELD)
                return 0;
            toggle_flag(field);
            focus_settings_window(window);
            return enabled_answer(descriptor);
        }
        if (code == EN_CHANGE) {
            const int field = field_for_id(id, EDIT);
            if (field == NO_FIELD)
                return 0;
            apply_edit_rule(field);
            return enabled_answer(descriptor);
        }
        return 0;
    }
    case HOSTMSG_UPDATE:
        refresh_controls();
        return 0;
    case HOSTMSG_INIT:
        // Nothing in between: the build gives the up-downs the bounds just computed.
        compute_settings_limits(edit_handle, descriptor->services);
        create_controls(static_cast<HINSTANCE>(descriptor->module_instance), window);
        return 0;
    case HOSTMSG_EXIT:
        // label_font, then edit_font. The controls go with the host's window.
        release_fonts();
        return 0;
    default:
        return 0;
    }
}
