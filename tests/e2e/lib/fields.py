"""The 20 fields of a settings file, in the block's order, and the settings written out."""
FIELDS = ("src_start", "src_end", "area_left", "area_top", "area_right", "area_bottom",
          "dst_start", "dst_end", "dst_left", "dst_top", "use_y", "y_value", "y_range",
          "use_cb", "cb_value", "cb_range", "use_cr", "cr_value", "cr_range", "invert")
# The fields of the ranges and the rectangle, which every case gives.
PLACE_FIELDS = FIELDS[:10]


def settings(**fields):
    """Settings with the ranges and the rectangle at 0 unless given."""
    s = {k: 0 for k in PLACE_FIELDS}
    s.update(fields)
    return s


def write_settings(path, s, every_field=False):
    """A settings file of `s`; with every_field, the fields not in `s` are written as 0."""
    with open(path, "w") as f:
        f.write("# written by the end-to-end tests; fields not given are 0\n")
        for k in FIELDS if every_field else s:
            f.write(f"{k} = {s.get(k, 0)}\n")


def properties(s, preview):
    """The settings as MLT properties of the effect."""
    return [f"{k}={s.get(k, 0)}" for k in FIELDS] + [f"preview={int(preview)}"]


def source_frame(s, f):
    """The mapping of destination frame f to its source frame, written out afresh."""
    ss, se, ds, de = s["src_start"], s["src_end"], s["dst_start"], s["dst_end"]
    if ds < de:
        return ss + (se - ss + 1) * (f - ds) // (de - ds + 1)
    return ss + (se - ss + 1) * (ds - f) // (ds - de + 1)


def is_destination(s, f):
    return min(s["dst_start"], s["dst_end"]) <= f <= max(s["dst_start"], s["dst_end"])


def is_source(s, f):
    return not is_destination(s, f) and s["src_start"] <= f <= s["src_end"]
