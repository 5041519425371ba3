#include "mlt/service_properties.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "media/message_text.h"
#include "media/settings_file.h"

namespace {

// The properties that the effect reads, beside the 20 fields.
const char* const kOtherNames[] = { "preview", "settings", "area", "destination", "mask_colour" };

// The fields that `mask_colour` sets.
const char* const kCentreNames[] = { "y_value", "cb_value", "cr_value" };

bool is_frame_field(int i) {
    return i == F_SRC_START || i == F_SRC_END || i == F_DST_START || i == F_DST_END;
}

// The position a field gives, or -1.
int position_of_field(int i) {
    switch (i) {
    case F_AREA_LEFT: return P_AREA_LEFT;
    case F_AREA_TOP: return P_AREA_TOP;
    case F_AREA_RIGHT: return P_AREA_RIGHT;
    case F_AREA_BOTTOM: return P_AREA_BOTTOM;
    case F_DST_LEFT: return P_DST_LEFT;
    case F_DST_TOP: return P_DST_TOP;
    default: return -1;
    }
}

// An optional sign and decimal digits, nothing else, within int32.
bool whole_number(const std::string& text, int32_t* out) {
    const char* t = text.c_str();
    const char* digits = t + (t[0] == '+' || t[0] == '-');
    if (!isdigit(static_cast<unsigned char>(digits[0])))
        return false;
    for (const char* p = digits; *p; ++p)
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
    errno = 0;
    const long long v = strtoll(t, nullptr, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    if (out)
        *out = int32_t(v);
    return true;
}

bool whole_number_text(const std::string& text) {
    return whole_number(text, nullptr);
}

// MLT's time values: "hh:mm:ss" with an optional fraction of a second ("hh:mm:ss.mmm"),
// or a timecode "hh:mm:ss:ff" ("hh:mm:ss;ff" drop-frame).
bool time_value(const std::string& text) {
    const char* p = text.c_str();
    int groups = 0;
    bool drop_frame = false;
    for (;;) {
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
        while (isdigit(static_cast<unsigned char>(*p)))
            ++p;
        ++groups;
        if (*p == ':' || (*p == ';' && groups == 3)) {
            drop_frame = *p == ';';
            ++p;
            continue;
        }
        break;
    }
    if ((*p == '.' || *p == ',') && groups == 3) {
        ++p;
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
        while (isdigit(static_cast<unsigned char>(*p)))
            ++p;
    }
    return *p == '\0' && (groups == 3 || groups == 4) && (!drop_frame || groups == 4);
}

// A key frame's time: a frame number (negative: counted from the end) or a time value.
bool key_time(const std::string& text) {
    return whole_number(text, nullptr) || time_value(text);
}

// An MLT rectangle: "X Y W H" and an optional opacity, each a decimal number, possibly
// followed by '%'; separated by spaces, or by one of , : / x as MLT's older forms have.
bool rect_text(const std::string& text) {
    const char* p = text.c_str();
    int numbers = 0;
    while (*p) {
        const char* start = p;
        if (*p == '-' || *p == '+')
            ++p;
        const char* digits = p;
        while (isdigit(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '.') {
            ++p;
            while (isdigit(static_cast<unsigned char>(*p)))
                ++p;
        }
        if (p == digits || (p == digits + 1 && *digits == '.'))
            return false;
        char* end;
        const double v = strtod(start, &end);
        if (end != p || !isfinite(v))
            return false;
        if (*p == '%')
            ++p;
        ++numbers;
        if (*p == '\0')
            break;
        if (*p == ',' || *p == ':' || *p == '/' || *p == 'x') {
            ++p;
            while (*p == ' ')
                ++p;
        } else if (*p == ' ' || *p == '\t') {
            while (*p == ' ' || *p == '\t')
                ++p;
        } else {
            return false;
        }
        if (*p == '\0')
            return false;
    }
    return numbers == 4 || numbers == 5;
}

// MLT's animation strings: "time=value" key frames separated by ';', the '=' after a '|'
// (no interpolation) or '~' (smooth) where the key frame says so.
bool animation_text(const std::string& text, bool (*value_ok)(const std::string&)) {
    if (text.find('=') == std::string::npos)
        return false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(at, end - at);
        at = end + 1;
        if (item.empty() && end == text.size())
            break;
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            return false;
        std::string time = item.substr(0, eq);
        if (!time.empty() && (time.back() == '|' || time.back() == '~'))
            time.pop_back();
        if (!key_time(time) || !value_ok(item.substr(eq + 1)))
            return false;
    }
    return true;
}

// A colour as MLT writes one, "#rrggbb", "#aarrggbb" or "0xrrggbbaa" (hexadecimal digits
// of either case), as mlt_properties_get_color reads it; the alpha is not used.
bool colour_value(const std::string& text, mlt_color* out) {
    const bool hash = text.size() == 7 || text.size() == 9;
    const size_t digits = hash ? 1 : 2;
    if (!(hash ? text[0] == '#' : text.size() == 10 && text[0] == '0' && text[1] == 'x'))
        return false;
    for (size_t i = digits; i < text.size(); ++i)
        if (!isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    const uint32_t v = uint32_t(strtoul(text.c_str() + digits, nullptr, 16));
    // #aarrggbb and #rrggbb hold red from bit 16, 0xrrggbbaa from bit 24.
    const int red_at = hash ? 16 : 24;
    if (out)
        *out = mlt_color{ uint8_t(v >> red_at), uint8_t(v >> (red_at - 8)),
                          uint8_t(v >> (red_at - 16)), 0xff };
    return true;
}

bool colour_text(const std::string& text) {
    return colour_value(text, nullptr);
}

// Whether text is a value of the field: which of the readings apply.
enum Reading { NUMBER, TIME, ANIMATED, NOT_A_VALUE };

Reading field_reading(int i, const std::string& text) {
    if (whole_number(text, nullptr))
        return NUMBER;
    if (is_frame_field(i) && time_value(text))
        return TIME;
    if (position_of_field(i) >= 0 && animation_text(text, whole_number_text))
        return ANIMATED;
    return NOT_A_VALUE;
}

bool field_value(int i, const std::string& text) {
    return field_reading(i, text) != NOT_A_VALUE;
}

// A moment for another processor to end what it writes: some hundreds of nanoseconds.
void pause_a_moment() {
    for (int i = 0; i < 16; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

// A property's text, copied at once. An editor sets its effect's properties from a thread
// of its own while frames are read; each set clears the property and frees its text before
// it hands out the new one, once written, so that a reading meanwhile finds no text, or a
// copy holds what the memory held between. A text is never held. A copy that is a value
// (`valid`) is the value; one that is no value, or no text of a property that is there, is
// copied again until two copies a moment apart agree (a value given wrong stays wrong, and
// is taken after so many copies).
std::string property_text(mlt_properties props, const char* name,
                          bool (*valid)(int field, const std::string& text) = nullptr,
                          int field = -1) {
    const char* given = mlt_properties_get(props, name);
    if (given == nullptr && !mlt_properties_exists(props, name))
        return std::string();
    std::string text = given ? given : "";
    if (!text.empty() && (valid == nullptr || valid(field, text)))
        return text;
    for (int copies = 1; copies < 64; ++copies) {
        pause_a_moment();
        given = mlt_properties_get(props, name);
        std::string next = given ? given : "";
        const bool agreed = next == text;
        text = std::move(next);
        if (agreed && (text.empty() || valid == nullptr || valid(field, text)))
            break;
    }
    return text;
}

std::string not_a_value(const char* name, const std::string& text, const char* what) {
    std::string shown = text.size() > 60 ? text.substr(0, 60) + "..." : text;
    return std::string(name) + ": \"" + shown + "\" is not " + what;
}

// The properties holding the text of `name` for MLT to animate or to count in frames, under
// the service's profile, for its time values.
mlt_properties animated(PropertyReader* r, const char* name, const std::string& text,
                        mlt_profile profile) {
    if (r->animations == nullptr)
        r->animations = mlt_properties_new();
    mlt_properties a = r->animations;
    if (mlt_properties_get_data(a, "_profile", nullptr) != profile)
        mlt_properties_set_data(a, "_profile", profile, 0, nullptr, nullptr);
    const char* held = mlt_properties_get(a, name);
    const std::string key = std::string("given.") + name;
    const char* given_before = mlt_properties_get(a, key.c_str());
    if (held == nullptr || given_before == nullptr || text != given_before) {
        mlt_properties_set(a, key.c_str(), text.c_str());
        mlt_properties_set(a, name, text.c_str());
    }
    return a;
}

bool rect_or_animation(int, const std::string& text) {
    return rect_text(text) || animation_text(text, [](const std::string& v) { return rect_text(v); });
}

bool colour_or_animation(int, const std::string& text) {
    return colour_value(text, nullptr) || animation_text(text, colour_text);
}

bool preview_value(int, const std::string& text) {
    int32_t on = 0;
    return whole_number(text, &on) && (on == 0 || on == 1);
}

// The rectangle property `name` at the position, in the profile's pixels, or false with
// the error. '%' anywhere makes every value a share of the profile's size, as in MLT's own
// rectangle filters.
bool rect_value(PropertyReader* reader, const char* name, const std::string& text,
                mlt_position position, mlt_position length, mlt_profile profile, mlt_rect* out,
                std::string* error) {
    if (!rect_or_animation(0, text)) {
        *error = not_a_value(name, text, "an MLT rectangle (\"X Y W H\") nor an animation of them");
        return false;
    }
    mlt_rect r = mlt_properties_anim_get_rect(animated(reader, name, text, profile), name,
                                              position, length);
    if (text.find('%') != std::string::npos && profile != nullptr) {
        r.x *= profile->width;
        r.w *= profile->width;
        r.y *= profile->height;
        r.h *= profile->height;
    }
    *out = r;
    return true;
}

std::string resolved(const std::string& path, const std::string& root) {
    if (path.empty() || path[0] == '/' || root.empty())
        return path;
    return root + "/" + path;
}

// Reads the settings file that `settings` names, once for each value it takes.
void read_settings_property(mlt_properties props, PropertyReader* r) {
    const char* text = mlt_properties_get(props, "settings");
    const std::string value = text ? text : "";
    if (value == r->given)
        return;
    r->given = value;
    r->from_file = CopySettings{};
    r->loaded_error.clear();
    if (value.empty())
        return;
    std::string reason;
    CopySettings loaded = {};
    if (load_settings_file(resolved(value, r->root), SETTINGS_TEXT, &loaded, &reason))
        r->from_file = loaded;
    else
        r->loaded_error = "settings: " + reason;
}

void warn_of_misspellings(mlt_service self, mlt_properties props, PropertyReader* r) {
    const int count = mlt_properties_count(props);
    for (int i = 0; i < count; ++i) {
        const char* name = mlt_properties_get_name(props, i);
        if (name == nullptr || !looks_like_field(name) || r->warned.count(name) != 0)
            continue;
        r->warned.insert(name);
        log_once(self, MLT_LOG_WARNING,
                 std::string(name) + " is no property of this effect and is ignored (a misspelt field?)");
    }
}

size_t edit_distance(const char* a, const char* b) {
    const size_t n = strlen(b);
    std::vector<size_t> row(n + 1);
    for (size_t j = 0; j <= n; ++j)
        row[j] = j;
    for (const char* p = a; *p; ++p) {
        size_t diagonal = row[0];
        row[0] += 1;
        for (size_t j = 1; j <= n; ++j) {
            const size_t above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (*p != b[j - 1]) });
            diagonal = above;
        }
    }
    return row[n];
}

}  // namespace

PropertyReader::~PropertyReader() {
    mlt_properties_close(animations);
}

void log_once(mlt_service self, int level, const std::string& line) {
    static std::mutex lock;
    static std::set<std::string> logged;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!logged.insert(line).second)
            return;
    }
    // The line quotes the user's values and files: escaped, as the tool's messages are.
    mlt_log(self, level, "%s\n", escape_unprintable(line, true).c_str());
}

bool looks_like_field(const char* name) {
    if (name[0] == '_' || strchr(name, ':') != nullptr || strchr(name, '.') != nullptr)
        return false;
    bool close = false;
    auto compare = [&](const char* known) {
        if (strcmp(name, known) == 0)
            return false;
        close = close || edit_distance(name, known) <= 2;
        return true;
    };
    for (const char* known : kFieldName)
        if (!compare(known))
            return false;
    for (const char* known : kOtherNames)
        if (!compare(known))
            return false;
    return close;
}

bool read_frame_values(mlt_service self, PropertyReader* r, mlt_position position,
                       mlt_position length, FrameValues* out, std::string* error) {
    mlt_properties props = MLT_SERVICE_PROPERTIES(self);
    mlt_profile profile = mlt_service_profile(self);
    warn_of_misspellings(self, props, r);
    read_settings_property(props, r);
    if (!r->loaded_error.empty()) {
        *error = r->loaded_error;
        return false;
    }
    FrameValues v = {};
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const char* name = kFieldName[i];
        const std::string text = property_text(props, name, field_value, i);
        int32_t value = r->from_file.*kFieldMember[i];
        const int p = position_of_field(i);
        double at = value;
        if (!text.empty()) {
            switch (field_reading(i, text)) {
            case NUMBER:
                whole_number(text, &value);
                at = value;
                break;
            case TIME:
                value = mlt_properties_get_position(animated(r, name, text, profile), name);
                break;
            case ANIMATED:
                at = mlt_properties_anim_get_double(animated(r, name, text, profile), name,
                                                    position, length);
                break;
            case NOT_A_VALUE:
                *error = not_a_value(name, text,
                    is_frame_field(i) ? "a whole number of 32 bits nor an MLT time value"
                    : p >= 0 ? "a whole number of 32 bits nor an MLT animation of them"
                             : "a whole number of 32 bits");
                return false;
            }
        }
        v.settings.*kFieldMember[i] = value;
        if (p >= 0)
            v.positions[p] = at;
    }
    mlt_rect rect;
    const std::string area = property_text(props, "area", rect_or_animation);
    if (!area.empty()) {
        if (!rect_value(r, "area", area, position, length, profile, &rect, error))
            return false;
        v.positions[P_AREA_LEFT] = rect.x;
        v.positions[P_AREA_TOP] = rect.y;
        v.positions[P_AREA_RIGHT] = rect.x + rect.w;
        v.positions[P_AREA_BOTTOM] = rect.y + rect.h;
    }
    const std::string destination = property_text(props, "destination", rect_or_animation);
    if (!destination.empty()) {
        if (!rect_value(r, "destination", destination, position, length, profile, &rect, error))
            return false;
        v.positions[P_DST_LEFT] = rect.x;
        v.positions[P_DST_TOP] = rect.y;
    }
    const std::string preview = property_text(props, "preview", preview_value);
    if (!preview.empty() && !preview_value(0, preview)) {
        *error = not_a_value("preview", preview, "0 or 1");
        return false;
    }
    int32_t on = 0;
    whole_number(preview, &on);     // "", or 0 or 1 in any whole number's form
    v.preview = on != 0;
    const std::string colour = property_text(props, "mask_colour", colour_or_animation);
    if (!colour.empty()) {
        for (const char* centre : kCentreNames) {
            if (!property_text(props, centre).empty()) {
                *error = std::string("mask_colour: given beside ") + centre
                         + ", a centre that it sets: give one of them";
                return false;
            }
        }
        if (!colour_value(colour, &v.mask_colour)) {
            if (!animation_text(colour, colour_text)) {
                *error = not_a_value("mask_colour", colour,
                    "an MLT colour (#rrggbb, #aarrggbb, 0xrrggbbaa) nor an animation of them");
                return false;
            }
            v.mask_colour = mlt_properties_anim_get_color(
                animated(r, "mask_colour", colour, profile), "mask_colour", position, length);
        }
        v.colour_given = true;
    }
    *out = v;
    return true;
}

void colour_levels(mlt_color c, int colourspace, int32_t* y, int32_t* cb, int32_t* cr) {
    const double kr = colourspace == 709 ? 0.2126 : 0.299;
    const double kb = colourspace == 709 ? 0.0722 : 0.114;
    const double red = c.r / 255.0, green = c.g / 255.0, blue = c.b / 255.0;
    const double luma = kr * red + (1 - kr - kb) * green + kb * blue;
    *y = int32_t(floor(16 + 219 * luma + 0.5));
    *cb = int32_t(floor(128 + 224 * (blue - luma) / (2 * (1 - kb)) + 0.5));
    *cr = int32_t(floor(128 + 224 * (red - luma) / (2 * (1 - kr)) + 0.5));
}

int picture_colourspace(mlt_frame frame, mlt_producer source, mlt_profile profile) {
    int named = mlt_properties_get_int(MLT_FRAME_PROPERTIES(frame), "colorspace");
    mlt_properties clip = source ? MLT_PRODUCER_PROPERTIES(source) : nullptr;
    if (named != 709 && named != 601 && clip != nullptr)
        named = mlt_properties_get_int(clip, "meta.media.colorspace");
    if (named == 709 || named == 601)
        return named;
    int height = clip ? mlt_properties_get_int(clip, "meta.media.height") : 0;
    if (height <= 0 && profile != nullptr)
        height = profile->height;
    return height >= 720 ? 709 : 601;
}

CopySettings scaled_settings(const FrameValues& v, mlt_profile profile, int32_t width,
                             int32_t height, int colourspace) {
    const double sx = profile ? mlt_profile_scale_width(profile, width) : 1.0;
    const double sy = profile ? mlt_profile_scale_height(profile, height) : 1.0;
    static int32_t CopySettings::* const kAt[POSITION_COUNT] = {
        &CopySettings::area_left, &CopySettings::area_top, &CopySettings::area_right,
        &CopySettings::area_bottom, &CopySettings::dst_left, &CopySettings::dst_top,
    };
    CopySettings s = v.settings;
    for (int p = 0; p < POSITION_COUNT; ++p) {
        const bool across = p == P_AREA_LEFT || p == P_AREA_RIGHT || p == P_DST_LEFT;
        // Rounded half up; a whole number at scale 1 is itself. Held within int32.
        const double scaled = floor(v.positions[p] * (across ? sx : sy) + 0.5);
        s.*kAt[p] = isnan(scaled) ? 0 : int32_t(std::clamp(scaled, double(INT32_MIN), double(INT32_MAX)));
    }
    if (v.colour_given)
        colour_levels(v.mask_colour, colourspace, &s.y_value, &s.cb_value, &s.cr_value);
    return s;
}

// ---- the project being loaded

namespace {

// The roots of the MLT XML documents being read on this thread, innermost last.
thread_local std::vector<std::string> loading_roots;

std::string xml_unescaped(std::string s) {
    static const char* const kEntities[][2] = {
        { "&quot;", "\"" }, { "&apos;", "'" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&amp;", "&" },
    };
    for (const auto& e : kEntities)
        for (size_t at; (at = s.find(e[0])) != std::string::npos;)
            s.replace(at, strlen(e[0]), e[1]);
    return s;
}

// The `root` attribute of a document's <mlt> element; for a file without one, its folder.
std::string root_of(const char* name, const char* input) {
    if (input == nullptr)
        return "";
    std::string head;
    const bool file = strcmp(name, "xml") == 0 || strcmp(name, "xml-nogl") == 0;
    if (file) {
        FILE* f = fopen(input, "rb");
        if (f != nullptr) {
            char buffer[65536];
            head.assign(buffer, fread(buffer, 1, sizeof buffer, f));
            fclose(f);
        }
    } else {
        head = input;
    }
    const size_t tag = head.find("<mlt");
    const size_t close = tag == std::string::npos ? tag : head.find('>', tag);
    if (close != std::string::npos) {
        const std::string element = head.substr(tag, close - tag);
        for (const char quote : { '"', '\'' }) {
            const std::string key = std::string(" root=") + quote;
            const size_t at = element.find(key);
            if (at == std::string::npos)
                continue;
            const size_t end = element.find(quote, at + key.size());
            if (end != std::string::npos)
                return xml_unescaped(element.substr(at + key.size(), end - at - key.size()));
        }
    }
    if (!file)
        return "";
    const char* slash = strrchr(input, '/');
    return slash ? std::string(input, slash) : "";
}

bool is_xml_producer(const mlt_factory_event_data* d) {
    return d != nullptr && d->name != nullptr && strncmp(d->name, "xml", 3) == 0;
}

void on_producer_request(mlt_properties, void*, mlt_event_data data) {
    const auto* d = static_cast<const mlt_factory_event_data*>(mlt_event_data_to_object(data));
    if (is_xml_producer(d))
        loading_roots.push_back(root_of(d->name, static_cast<const char*>(d->input)));
}

void on_producer_done(mlt_properties, void*, mlt_event_data data) {
    const auto* d = static_cast<const mlt_factory_event_data*>(mlt_event_data_to_object(data));
    if (is_xml_producer(d) && !loading_roots.empty())
        loading_roots.pop_back();
}

}  // namespace

std::string project_root_now() {
    return loading_roots.empty() ? "" : loading_roots.back();
}

void watch_project_loading() {
    mlt_properties events = mlt_factory_event_object();
    if (events == nullptr)
        return;
    mlt_events_listen(events, nullptr, "producer-create-request", on_producer_request);
    mlt_events_listen(events, nullptr, "producer-create-done", on_producer_done);
}
