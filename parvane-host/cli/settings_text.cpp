/*
 * Converts settings between text, the 80-byte block and CopySettings, with one field index into
 * kFieldName and kFieldMember serving both forms. Text is read line by line into a local copy, so
 * the caller's settings change only once the whole text is accepted. Both readers answer false
 * with a message on failure.
 */
#include "parvane-host/cli/settings_text.h"

#include <string.h>

static bool is_space(char c) {
    // '\r' is what CRLF text leaves at the end of a line split at '\n'.
    return c == ' ' || c == '\t' || c == '\r';
}

static std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && is_space(s[b]))
        ++b;
    while (e > b && is_space(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Optional sign and decimal digits, nothing else, within int32.
static bool parse_int32(const std::string& text, int32_t* out, bool* too_big) {
    *too_big = false;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Refuses empty text and a lone sign.
    if (i == text.size())
        return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
        // Checked at each digit, so v cannot overflow however long the text is. The bound is one
        // past INT32_MAX because the sign comes later: 2147483648 must pass here for -2147483648
        // to be read.
        if (v > int64_t{INT32_MAX} + 1) {
            *too_big = true;
            return false;
        }
    }
    if (negative)
        v = -v;
    // Catches 2147483648 without a minus, which the loop lets through.
    if (v > INT32_MAX || v < INT32_MIN) {
        *too_big = true;
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

bool parse_settings_text(const std::string& text, CopySettings* out, std::string* error) {
    CopySettings s{};
    bool seen[FIELD_COUNT] = {};
    size_t start = 0;
    // Empty text still makes one pass and gives all zeros. After the last line start is size + 1,
    // which ends the loop.
    for (int line_no = 1; start <= text.size(); ++line_no) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        const std::string where = "line " + std::to_string(line_no) + ": ";
        // In 'invert = 1 # on' the value is '1 # on', which is refused as not a number.
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            *error = where + "expected 'field = value', got '" + line + "'";
            return false;
        }
        const std::string name = trimmed(line.substr(0, eq));
        const std::string value = trimmed(line.substr(eq + 1));
        int field = NO_FIELD;
        for (int i = 0; i < FIELD_COUNT; ++i)
            if (name == kFieldName[i])
                field = i;
        if (field == NO_FIELD) {
            *error = where + "unknown field '" + name + "'";
            return false;
        }
        if (seen[field]) {
            *error = where + "field '" + name + "' is given twice";
            return false;
        }
        int32_t v = 0;
        bool too_big = false;
        if (!parse_int32(value, &v, &too_big)) {
            *error = where + (too_big ? "value '" + value + "' of '" + name
                                            + "' does not fit in 32 bits"
                                      : "value '" + value + "' of '" + name
                                            + "' is not a number");
            return false;
        }
        seen[field] = true;
        s.*kFieldMember[field] = v;
    }
    *out = s;
    return true;
}

std::string format_settings_text(const CopySettings& s) {
    std::string text;
    for (int i = 0; i < FIELD_COUNT; ++i)
        text += std::string(kFieldName[i]) + " = " + std::to_string(s.*kFieldMember[i]) + "\n";
    return text;
}

bool settings_from_block(const uint8_t* bytes, size_t size, CopySettings* out,
                         std::string* error) {
    if (size != sizeof(CopySettings)) {
        *error = "a settings block is 80 bytes, this one has " + std::to_string(size);
        return false;
    }
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const uint8_t* b = bytes + 4 * i;
        // Widened before the shift, since a byte of 128 or more shifted by 24 does not fit a
        // signed int. FE FF FF FF gives 0xFFFFFFFE, which memcpy keeps bit for bit as -2.
        const uint32_t u = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16
                         | uint32_t{b[3]} << 24;
        int32_t v;
        memcpy(&v, &u, 4);
        out->*kFieldMember[i] = v;
    }
    return true;
}

void settings_to_block(const CopySettings& s, uint8_t bytes[80]) {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        uint32_t u;
        memcpy(&u, &(s.*kFieldMember[i]), 4);
        // Shifts put the low byte first whatever the machine's byte order: 640 becomes 80 02 00
        // 00.
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + k] = static_cast<uint8_t>(u >> (8 * k));
    }
}
