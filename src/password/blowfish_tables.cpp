// Blowfish's initial tables, cut from the words of pi in blowfish_tables.inc
// (the committed output of checks/generate_blowfish_tables.cpp) while
// compiling: the data stays a plain list of numbers, which a test regenerates
// from pi and compares.
#include "password/blowfish_tables.h"

#include <algorithm>

namespace bcrypt_native::password {
namespace {

// The P-array's words, then the four S-boxes' one box after another.
constexpr std::size_t kTableWords = kPArrayWords + (kSBoxCount * kSBoxWords);
constexpr std::array<std::uint32_t, kTableWords> kPiWords = {
#include "password/blowfish_tables.inc"
};

consteval PArray initial_p_array() noexcept {
  PArray words{};
  std::copy_n(kPiWords.begin(), kPArrayWords, words.begin());
  return words;
}

consteval SBoxes initial_s_boxes() noexcept {
  SBoxes boxes{};
  for (std::size_t box = 0; box < kSBoxCount; ++box) {
    std::copy_n(kPiWords.begin() + kPArrayWords + box * kSBoxWords, kSBoxWords, boxes[box].begin());
  }
  return boxes;
}

}  // namespace

constinit const PArray kInitialPArray = initial_p_array();
constinit const SBoxes kInitialSBoxes = initial_s_boxes();

}  // namespace bcrypt_native::password
