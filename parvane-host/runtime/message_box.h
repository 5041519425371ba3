// The host's questions and errors in a message box whose buttons say what they do ("Write
// over it", "Go on tuning"), in the language of the text above them, not the system's
// "Yes" and "No".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One to three buttons, the first the default; answers the index of the one pressed. A box
// with one button keeps the system's width for it: its label is short ("Close", "Go on"). Escape
// and the close box answer the last of two or three (which should say what that does).
// `icon` is MB_ICONWARNING and the like.
int ask_person(HWND owner, const std::string& text, UINT icon,
               const std::vector<std::string>& buttons);
