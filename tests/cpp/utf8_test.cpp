/*
 * Checks UTF-8 validation and the search for a complete prefix against byte sequences written as
 * hex. from_hex turns each table entry into bytes, and the hex is printed on failure to identify
 * the case. The long-text test edits a byte vector instead, moving the fault through every
 * position.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

#include "test_bytes.h"

namespace bcrypt_native {
namespace {

using password::testing::ByteVector;
using password::testing::from_hex;

// Many entries sit at the edges of the allowed ranges: dfbf is U+07FF, the last two-byte
// character, e0a080 is U+0800, the first of three bytes, and ed9fbf and ee8080 lie on either side
// of the surrogates.
TEST(Utf8, AcceptsWellFormedText) {
  for (const char* hex : {"", "00", "7f", "c280", "dfbf", "e0a080", "ed9fbf", "ee8080", "efbfbf",
                          "f0908080", "f48fbfbf", "f3bfbfbf", "24326224c3a9e282acf09f9880"}) {
    EXPECT_TRUE(is_valid_utf8(from_hex(hex))) << hex;
  }
}

TEST(Utf8, RefusesMalformedText) {
  struct Case {
    const char* hex;
    const char* why;
  };
  for (const Case& c : {
           Case{"80", "lone continuation"},
           Case{"bf", "lone continuation"},
           Case{"c0af", "overlong two bytes"},
           Case{"c1bf", "overlong two bytes"},
           Case{"e09fbf", "overlong three bytes"},
           Case{"f08fbfbf", "overlong four bytes"},
           Case{"eda080", "surrogate"},
           Case{"edbfbf", "surrogate"},
           Case{"f4908080", "past U+10FFFF"},
           Case{"f5808080", "lead byte F5"},
           Case{"ff", "byte FF"},
           Case{"fe", "byte FE"},
           Case{"c2", "truncated two bytes"},
           Case{"e282", "truncated three bytes"},
           Case{"f09f98", "truncated four bytes"},
           Case{"c241", "no continuation"},
           Case{"e241ac", "no continuation"},
           Case{"f09f4180", "no continuation"},
           Case{"41c3a9ff", "bad byte after good text"},
       }) {
    EXPECT_FALSE(is_valid_utf8(from_hex(c.hex))) << c.hex << ": " << c.why;
  }
}

// Long ASCII runs are read a word at a time: a bad byte at any place in or
// after such a run is still found, and so is a sequence that follows one.
TEST(Utf8, FindsABadByteAnywhereInALongAsciiText) {
  for (std::size_t place = 0; place < 19; ++place) {
    ByteVector text(19, 'a');
    EXPECT_TRUE(is_valid_utf8(text));
    text[place] = 0xFF;
    EXPECT_FALSE(is_valid_utf8(text)) << place;
    text[place] = 0xC3;  // a lead byte without its continuation
    EXPECT_FALSE(is_valid_utf8(text)) << place;
    // Inserting right after the lead byte grows the text to 20 bytes. At place 18 that is the very
    // end, where the lead byte had been cut off.
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(place) + 1, 0xA9);  // now é
    EXPECT_TRUE(is_valid_utf8(text)) << place;
  }
}

TEST(Utf8, CompletePrefixStopsBeforeAnUnfinishedSequence) {
  struct Case {
    const char* hex;
    // Byte length of the complete sequences at the front; nullopt means that no further input
    // could make the text valid. 41c3 gives 1, since c3 may still get its continuation, while c241
    // gives nullopt.
    std::optional<std::size_t> prefix;
  };
  for (const Case& c : {
           Case{"", 0},
           Case{"41c3a9", 3},
           Case{"41c3", 1},
           Case{"4141414141414141e282", 8},
           Case{"f09f98", 0},
           Case{"f09f9880", 4},
           Case{"e0", 0},
           Case{"e080", std::nullopt},  // E0 80 can start no sequence
           Case{"41ff", std::nullopt},
           Case{"c241", std::nullopt},
       }) {
    EXPECT_EQ(complete_utf8_prefix(from_hex(c.hex)), c.prefix) << c.hex;
  }
}

}  // namespace
}  // namespace bcrypt_native
