// How the field rules read an edit field's text: the number the text stands for, with
// white space, a sign and trailing text, saturating at the ends of int32.
#include <gtest/gtest.h>

#include <stdint.h>

#include "ui/decimal_text.h"

struct ParseCase { const char* what; const char* text; int32_t expect; };
// The same digits saturate differently by sign: 2147483648 becomes INT32_MAX, while -2147483648 is
// INT32_MIN exactly. Saturation depends on the value, not the digit count, so 27 characters of
// mostly zeros still give 123. Only one sign is taken, and a digit must follow it directly: "+-5"
// and "- 5" both give 0. The literal "\x81\x60" "5" is split because a hex escape would otherwise
// take in the 5.
static const ParseCase kParse[] = {
    { "empty text",                      "",                 0 },
    { "plain digits",                    "1500",             1500 },
    { "leading zeros",                   "007",              7 },
    { "leading white space of each kind"," \t\n\v\f\r42",    42 },
    { "plus sign",                       "+12",              12 },
    { "minus sign",                      "-12",              -12 },
    { "sign alone",                      "-",                0 },
    { "two signs",                       "+-5",              0 },
    { "space after the sign",            "- 5",              0 },
    { "no digits",                       "abc",              0 },
    { "stops at the first non-digit",    "12a34",            12 },
    { "trailing space",                  "99 ",              99 },
    { "thousands separator stops it",    "1,234",            1 },
    { "full-width digits are no digits", "\x82\x4f\x82\x50", 0 },   // ０１ in code page 932
    { "code page 932 byte then digits",  "\x81\x60" "5",     0 },   // ～5
    { "int32 maximum",                   "2147483647",       INT32_MAX },
    { "one past the maximum",            "2147483648",       INT32_MAX },
    { "int32 minimum",                   "-2147483648",      INT32_MIN },
    { "one past the minimum",            "-2147483649",      INT32_MIN },
    { "far beyond 64 bits",              "99999999999999999999999999", INT32_MAX },
    { "far below, negative",             "-99999999999999999999999999", INT32_MIN },
    { "many zeros then a small number",  "000000000000000000000000123", 123 },
};

// Text without a number gives 0, the same result as a typed zero, so a caller cannot tell the two
// apart from the return value.
TEST(ParseDecimal, ReadsTheNumberTheRuleStores) {
    for (const ParseCase& c : kParse) {
        SCOPED_TRACE(c.what);
        // A mismatch does not end the loop, so one run reports every failing case, each named by
        // its trace.
        EXPECT_EQ(c.expect, parse_decimal(c.text));
    }
}
