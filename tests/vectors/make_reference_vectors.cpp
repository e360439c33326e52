// Writes the bcrypt reference vectors (bcrypt-reference.jsonl beside this
// file) to standard output: one JSON object per line with password_hex,
// salt_hex, cost and hash, the hash computed by libxcrypt's crypt_rn, an
// implementation independent of this project. The cases come from a fixed
// generator seed, so the output never changes; CTest checks that the
// committed file is exactly what this program prints (see tests/cpp).
//
//   c++ -std=c++20 -O2 make_reference_vectors.cpp -lcrypt -o make_reference_vectors
//   ./make_reference_vectors > bcrypt-reference.jsonl
#include <crypt.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kCases = 240;
constexpr std::size_t kSaltBytes = 16;
using Salt = std::array<std::uint8_t, kSaltBytes>;

// bcrypt's own base64 alphabet, most significant bits first, no padding.
std::string bcrypt_base64(const Salt& salt) {
  static constexpr char kAlphabet[] =
      "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  std::uint32_t bits = 0;
  int held = 0;
  for (std::uint8_t byte : salt) {
    bits = (bits << 8) | byte;
    held += 8;
    while (held >= 6) {
      held -= 6;
      text.push_back(kAlphabet[(bits >> held) & 0x3f]);
    }
  }
  if (held > 0) {
    text.push_back(kAlphabet[(bits << (6 - held)) & 0x3f]);
  }
  return text;
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xf]);
  }
  return text;
}

// Draws from the engine's raw output only: the standard fixes mt19937_64's
// sequence but not the distributions', which differ between libraries.
struct Draws {
  std::mt19937_64 engine{20240521};
  std::uint64_t below(std::uint64_t bound) { return engine() % bound; }
};

// Mostly short passwords, then the 72-byte boundary where bcrypt stops
// reading, then long ones; bytes are printable ASCII or, in one case of
// four, any byte but zero (crypt_rn takes a C string).
std::string password_for(int index, Draws& draws) {
  static constexpr std::array<std::size_t, 8> kBoundaries = {0, 1, 55, 56, 71, 72, 73, 255};
  std::size_t length = 0;
  if (index < static_cast<int>(kBoundaries.size())) {
    length = kBoundaries[static_cast<std::size_t>(index)];
  } else if (index % 5 == 0) {
    length = 64 + draws.below(220);
  } else {
    length = draws.below(40);
  }
  const bool any_byte = index % 4 == 3;
  std::string password(length, '\0');
  for (char& c : password) {
    c = static_cast<char>(any_byte ? 1 + draws.below(255) : 0x20 + draws.below(95));
  }
  return password;
}

Salt salt_for(int index, Draws& draws) {
  Salt salt{};
  if (index % 40 == 1) {
    salt.fill(0x00);
  } else if (index % 40 == 2) {
    salt.fill(0xff);
  } else {
    for (std::uint8_t& byte : salt) {
      byte = static_cast<std::uint8_t>(draws.below(256));
    }
  }
  return salt;
}

// Costs 4 to 6 for most cases, a few up to 9 to cover the round counter.
unsigned cost_for(int index) {
  static constexpr std::array<unsigned, 10> kCycle = {4, 4, 5, 4, 6, 4, 5, 4, 5, 6};
  if (index == kCases - 1) {
    return 9;
  }
  if (index % 60 == 59) {
    return 7 + static_cast<unsigned>(index / 60) % 2;
  }
  return kCycle[static_cast<std::size_t>(index) % kCycle.size()];
}

}  // namespace

int main() {
  Draws draws;
  auto data = std::make_unique<crypt_data>();
  for (int index = 0; index < kCases; ++index) {
    const std::string password = password_for(index, draws);
    const Salt salt = salt_for(index, draws);
    const unsigned cost = cost_for(index);
    std::array<char, 8> prefix{};
    std::snprintf(prefix.data(), prefix.size(), "$2b$%02u$", cost);
    const std::string setting = prefix.data() + bcrypt_base64(salt);
    const char* hash = crypt_rn(password.c_str(), setting.c_str(), data.get(), sizeof(*data));
    if (hash == nullptr || std::string(hash).rfind(setting, 0) != 0) {
      std::fprintf(stderr, "crypt_rn refused case %d (%s)\n", index, setting.c_str());
      return 1;
    }
    const std::string salt_text(salt.begin(), salt.end());
    std::printf("{\"password_hex\":\"%s\",\"salt_hex\":\"%s\",\"cost\":%u,\"hash\":\"%s\"}\n",
                hex(password).c_str(), hex(salt_text).c_str(), cost, hash);
  }
  return 0;
}
