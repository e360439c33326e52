#include "password/utf8.h"

#include <gtest/gtest.h>

#include "test_bytes.h"

namespace bcrypt_native::password {
namespace {

using testing::ByteVector;
using testing::from_hex;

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

}  // namespace
}  // namespace bcrypt_native::password
