/*
 * Converts CopySettings to and from two forms: lines of `field = value`, and a block of
 * little-endian 32-bit integers. Both go through the tables kFieldName and kFieldMember by field
 * index, so the order of those tables is also the order of the block. Reading a text takes two
 * steps: read_lines finds the place of each value, then parse_settings_text turns the values into
 * numbers. Editing uses the same places to replace single values and copies the rest of the text
 * byte for byte.
 */
#include "media/settings_text.h"

#include <string.h>

#include <vector>

// '\r' counts as space, so a line ending in "\r\n" gives the same value as one ending in "\n".
static bool is_space(char c) {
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
    // An empty text or a sign alone is not a number.
    if (i == text.size())
        return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
        // Tested at each digit, so v cannot overflow int64 however long the text is. The bound
        // lets 2147483648 through because -2147483648 is valid; without the minus sign it is
        // refused after the loop.
        if (v > int64_t{INT32_MAX} + 1) {
            *too_big = true;
            return false;
        }
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN) {
        *too_big = true;
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

// One line of a settings text as it lies in the text: the field it sets, if any, and where
// its value is, so that a value can be changed and nothing else.
struct TextLine {
    size_t begin, end;            // the line without its line ending
    int field;                    // NO_FIELD for blank and comment lines
    // Half-open range of byte offsets into the whole text, not into the line; both stay 0 when
    // field is NO_FIELD.
    size_t value_begin, value_end;
};

static const char kByteOrderMark[] = "\xEF\xBB\xBF";

// Splits `text` into lines and reads each. False with the message of the first bad line.
static bool read_lines(const std::string& text, std::vector<TextLine>* lines,
                       std::string* error) {
    // A leading byte order mark is skipped, or it would become part of the first field's name.
    // Offsets still count from the start of the text.
    size_t start = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    for (int line_no = 1; start < text.size(); ++line_no) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        TextLine line = { start, end, NO_FIELD, 0, 0 };
        // For a last line without '\n' this is one past the size, which ends the loop. A final
        // '\n' does not produce an extra empty line.
        const size_t next = end + 1;
        // A comment runs from '#' to the end of the line, after a value too.
        const size_t hash = text.find('#', start);
        // `hash` may lie in a later line or be npos; both are not below `end`, so the line then
        // has no comment.
        const size_t content_end = hash < end ? hash : end;
        size_t b = start, e = content_end;
        while (b < e && is_space(text[b]))
            ++b;
        while (e > b && is_space(text[e - 1]))
            --e;
        start = next;
        if (b == e) {
            // Blank and comment lines are kept as entries too, so that entry k is line k + 1;
            // parse_settings_text numbers its messages by that.
            lines->push_back(line);
            continue;
        }
        const std::string where = "line " + std::to_string(line_no) + ": ";
        const std::string content = text.substr(b, e - b);
        const size_t eq = content.find('=');
        if (eq == std::string::npos) {
            *error = where + "expected 'field = value', got '" + content + "'";
            return false;
        }
        const std::string name = trimmed(content.substr(0, eq));
        // `eq` counts from the start of `content`, which is at b in the text. With nothing after
        // '=', vb reaches e and the empty value is refused later by parse_int32.
        size_t vb = b + eq + 1;
        while (vb < e && is_space(text[vb]))
            ++vb;
        for (int i = 0; i < FIELD_COUNT; ++i)
            if (name == kFieldName[i])
                line.field = i;
        if (line.field == NO_FIELD) {
            *error = where + "unknown field '" + name + "'";
            return false;
        }
        line.value_begin = vb;
        line.value_end = e;
        lines->push_back(line);
    }
    return true;
}

bool parse_settings_text(const std::string& text, CopySettings* out, std::string* error) {
    if (text.empty()) {
        *error = "the file is empty (a save that failed?); a settings file holds "
                 "'field = value' lines";
        return false;
    }
    std::vector<TextLine> lines;
    if (!read_lines(text, &lines, error))
        return false;
    // Starts from zeros, so a field that the text leaves out reads as 0. `out` is assigned only
    // after the last line has passed, and a failure leaves it as it was.
    CopySettings s{};
    bool seen[FIELD_COUNT] = {};
    for (size_t k = 0; k < lines.size(); ++k) {
        const TextLine& line = lines[k];
        if (line.field == NO_FIELD)
            continue;
        const std::string where = "line " + std::to_string(k + 1) + ": ";
        const std::string name = kFieldName[line.field];
        const std::string value = text.substr(line.value_begin, line.value_end - line.value_begin);
        if (seen[line.field]) {
            *error = where + "field '" + name + "' is given twice";
            return false;
        }
        int32_t v = 0;
        bool too_big = false;
        if (!parse_int32(value, &v, &too_big)) {
            *error = where + "value '" + value + "' of '" + name
                   + (too_big ? "' does not fit in 32 bits" : "' is not a number");
            return false;
        }
        seen[line.field] = true;
        s.*kFieldMember[line.field] = v;
    }
    *out = s;
    return true;
}

bool edit_settings_text(const std::string& text, const CopySettings& s, std::string* edited,
                        std::string* error) {
    std::vector<TextLine> lines;
    if (!read_lines(text, &lines, error))
        return false;
    // What the text gives now: a value that stays is left as it is written ("+0010"), and a
    // field left out (0) is added only when it is no longer 0.
    CopySettings old;
    // This also refuses a field given twice, so each field has at most one place to edit below.
    if (!parse_settings_text(text, &old, error))
        return false;
    bool given[FIELD_COUNT] = {};
    std::string out;
    size_t copied = 0;
    for (const TextLine& line : lines) {
        if (line.field == NO_FIELD)
            continue;
        given[line.field] = true;
        if (old.*kFieldMember[line.field] == s.*kFieldMember[line.field])
            continue;
        // For "a = 10 # x" and a new value of 25, the value lies at 4 to 6: "a = " is copied, "25"
        // is added, and copying resumes at 6 with " # x".
        out.append(text, copied, line.value_begin - copied);
        out += std::to_string(s.*kFieldMember[line.field]);
        copied = line.value_end;
    }
    out.append(text, copied, std::string::npos);
    // Missing fields go at the end, in block order, with the file's own line ending.
    const size_t first_newline = text.find('\n');
    // The first line ending decides for all added lines.
    const char* newline = first_newline != std::string::npos && first_newline > 0
                              && text[first_newline - 1] == '\r'
                          ? "\r\n" : "\n";
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (given[i] || s.*kFieldMember[i] == 0)
            continue;
        // A last line without a line ending is closed first, or the new field would run on from
        // it. A text holding only the byte order mark has no line to close.
        if (!out.empty() && out.back() != '\n' && out != kByteOrderMark)
            out += newline;
        out += std::string(kFieldName[i]) + " = " + std::to_string(s.*kFieldMember[i]) + newline;
    }
    *edited = out;
    return true;
}

// Zeros are written as well, unlike the fields that edit_settings_text adds.
std::string format_settings_text(const CopySettings& s) {
    std::string text;
    for (int i = 0; i < FIELD_COUNT; ++i)
        text += std::string(kFieldName[i]) + " = " + std::to_string(s.*kFieldMember[i]) + "\n";
    return text;
}

bool settings_from_block(const uint8_t* bytes, size_t size, CopySettings* out,
                         std::string* error) {
    // Checked before any byte is read, so a wrong size leaves `out` untouched.
    if (size != sizeof(CopySettings)) {
        *error = "a settings block is 80 bytes, this one has " + std::to_string(size);
        return false;
    }
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const uint8_t* b = bytes + 4 * i;
        // Built by shifts, so the result does not depend on the processor's byte order: 2C 01 00
        // 00 gives 0x12C, which is 300.
        const uint32_t u = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16
                         | uint32_t{b[3]} << 24;
        int32_t v;
        // Copies the bits unchanged, so 0xFFFFFFFF becomes -1.
        memcpy(&v, &u, 4);
        out->*kFieldMember[i] = v;
    }
    return true;
}

// The inverse of settings_from_block: the lowest byte of each field goes first.
void settings_to_block(const CopySettings& s, uint8_t bytes[80]) {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        uint32_t u;
        memcpy(&u, &(s.*kFieldMember[i]), 4);
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + k] = static_cast<uint8_t>(u >> (8 * k));
    }
}
