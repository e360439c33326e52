/*
 * Reads a file of vectors line by line, with a small search for named fields instead of a JSON
 * parser. load_reference_vectors hands the non-blank lines to parse_line, which gets its fields
 * from string_field and number_field; both find their value through value_after_key. A missing or
 * malformed field travels back as an empty optional, and only the loader turns that into a test
 * failure.
 */
#include "reference_vectors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string_view>

namespace bcrypt_native::password::testing {
namespace {

// The text just after `"key":` and any blanks; none when the key is absent.
std::optional<std::string_view> value_after_key(std::string_view line, std::string_view key) {
  // Searching with the quotes keeps a key from matching inside a longer one: "salt" is not found
  // in "salt_hex".
  std::string quoted(1, '"');
  quoted.append(key).push_back('"');
  std::size_t at = line.find(quoted);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  at = line.find(':', at + quoted.size());
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  at = line.find_first_not_of(" \t", at + 1);
  return at == std::string_view::npos ? std::nullopt : std::optional(line.substr(at));
}

// A string value without escapes: the vectors hold only hex digits and bcrypt symbols.
std::optional<std::string> string_field(std::string_view line, std::string_view key) {
  const std::optional<std::string_view> value = value_after_key(line, key);
  if (!value || value->empty() || value->front() != '"') {
    return std::nullopt;
  }
  const std::size_t end = value->find('"', 1);
  // The search for end began after the opening quote, so for "abc" end is 4 and the text is the 3
  // characters from index 1. A backslash is refused, not decoded.
  if (end == std::string_view::npos || value->substr(1, end - 1).find('\\') != std::string::npos) {
    return std::nullopt;
  }
  return std::string(value->substr(1, end - 1));
}

std::optional<std::uint32_t> number_field(std::string_view line, std::string_view key) {
  const std::optional<std::string_view> value = value_after_key(line, key);
  if (!value || value->empty() || value->front() < '0' || value->front() > '9') {
    return std::nullopt;
  }
  std::uint32_t number = 0;
  // Stops at the first character that is not a digit: for 12 followed by a comma, number becomes
  // 1, then 12, and the comma ends it.
  for (std::size_t i = 0; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i) {
    number = number * 10 + static_cast<std::uint32_t>((*value)[i] - '0');
  }
  return number;
}

std::optional<ReferenceVector> parse_line(std::string_view line, std::size_t number) {
  const auto password = string_field(line, "password_hex");
  const auto salt = string_field(line, "salt_hex");
  const auto cost = number_field(line, "cost");
  const auto hash = string_field(line, "hash");
  if (!password || !salt || !cost || !hash) {
    return std::nullopt;
  }
  ReferenceVector vector{
      .line = number, .password = from_hex(*password), .cost = *cost, .hash = *hash};
  const ByteVector salt_bytes = from_hex(*salt);
  // vector.salt has a fixed size, so the length must match before the copy below.
  if (salt_bytes.size() != kSaltBytes) {
    return std::nullopt;
  }
  std::copy(salt_bytes.begin(), salt_bytes.end(), vector.salt.begin());
  return vector;
}

}  // namespace

std::vector<ReferenceVector> load_reference_vectors(const std::string& path) {
  std::vector<ReferenceVector> vectors;
  std::ifstream file(path);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return vectors;
  }
  std::string line;
  for (std::size_t number = 1; std::getline(file, line); ++number) {
    // The carriage return counts as blank for files with CRLF line ends. Skipped lines still
    // advance number, so it stays the line's position in the file.
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      continue;
    }
    std::optional<ReferenceVector> vector = parse_line(line, number);
    if (!vector) {
      ADD_FAILURE() << path << ":" << number << " does not parse";
      continue;
    }
    vectors.push_back(std::move(*vector));
  }
  return vectors;
}

}  // namespace bcrypt_native::password::testing
