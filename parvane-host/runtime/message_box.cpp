#include "parvane-host/runtime/message_box.h"

namespace {

// The box's buttons by count, in order, as MessageBox makes them.
const UINT kStyles[] = { MB_OK, MB_OKCANCEL, MB_YESNOCANCEL };
const int kIds[3][3] = { { IDOK }, { IDOK, IDCANCEL }, { IDYES, IDNO, IDCANCEL } };

const std::vector<std::string>* labels;
int label_count;
HHOOK hook;

// The box exists, its buttons too, and it is not shown yet: they get their names here.
LRESULT CALLBACK name_buttons(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE && labels) {
        HWND box = reinterpret_cast<HWND>(wparam);
        for (int i = 0; i < label_count; ++i)
            SetDlgItemTextA(box, kIds[label_count - 1][i], (*labels)[size_t(i)].c_str());
        labels = nullptr;
    }
    return CallNextHookEx(hook, code, wparam, lparam);
}

}  // namespace

int ask_person(HWND owner, const std::string& text, UINT icon,
               const std::vector<std::string>& buttons) {
    const int n = buttons.empty() ? 1 : buttons.size() > 3 ? 3 : int(buttons.size());
    const std::vector<std::string> ok = { "OK" };
    labels = buttons.empty() ? &ok : &buttons;
    label_count = n;
    // A reason may quote bytes of a damaged file: a NUL would end the text there.
    std::string shown = text;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
            c = '?';
    hook = SetWindowsHookExA(WH_CBT, name_buttons, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxA(owner, shown.c_str(), "Parvane host",
                                   kStyles[n - 1] | icon | MB_SETFOREGROUND);
    if (hook)
        UnhookWindowsHookEx(hook);
    hook = nullptr;
    labels = nullptr;
    for (int i = 0; i < n; ++i)
        if (answer == kIds[n - 1][i])
            return i;
    return n - 1;
}
