"""Where things are in the windows, read from the one place in the sources that decides each:
the settings window's size from the plug-in's descriptor, its controls from the control
table, the tuning window's strip from the window's own constants. A test clicks where the
person would without a second copy of the numbers."""
import os
import re

from lib.cases import ROOT, check


def _source(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def settings_client():
    """The settings window's client area (width, height), as the descriptor asks the host."""
    text = _source("host/plugin_entry.cpp")
    size = [re.search(rf"\.window_{side}\s*=\s*(\d+)", text) for side in ("width", "height")]
    check(all(size), "host/plugin_entry.cpp: no window_width and window_height")
    return tuple(int(m.group(1)) for m in size)


def _control_rows():
    """(kind, x, y, w, h, field) of every row of the control table."""
    rows = re.findall(r"\{\s*(LABEL|GROUP|CHECK|EDIT|UPDOWN)\s*,[^,]*,\s*(\d+),\s*(\d+),\s*(\d+),"
                      r"\s*(\d+),\s*\d+,\s*(\w+)", _source("ui/control_table.cpp"))
    check(len(rows) == 53, f"ui/control_table.cpp: {len(rows)} rows read, not 53")
    return [(k, int(x), int(y), int(w), int(h), f) for k, x, y, w, h, f in rows]


def field_middle(field):
    """The middle of a field's edit in the settings window's client area."""
    for kind, x, y, w, h, f in _control_rows():
        if kind == "EDIT" and f == "F_" + field.upper():
            return x + w // 2, y + h // 2
    raise AssertionError(f"no edit of {field} in the control table")


def settings_background():
    """A place in the settings window where no control is, below the last one: a click there
    leaves the field."""
    width, height = settings_client()
    bottom = max(y + h for _, _, y, _, h, _ in _control_rows())
    check(bottom < height - 4, "the controls fill the settings window to its bottom")
    return width // 2, (bottom + height) // 2


def strip():
    """The heights of the strip under the tuning window's picture: {'slider': .., 'row': ..}."""
    text = _source("parvane-host/runtime/tuning_window.cpp")
    found = dict(re.findall(r"\bk(Slider|Row)Height\s*=\s*(\d+)", text))
    check(set(found) == {"Slider", "Row"}, "tuning_window.cpp: no kSliderHeight and kRowHeight")
    return {k.lower(): int(v) for k, v in found.items()}
