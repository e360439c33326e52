// Small helpers shared by the benchmark programs: the median of samples and
// a JSON list of them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bcrypt_native::bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline std::string json_list(const std::vector<double>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof(number), "%s%.6f", i == 0 ? "" : ",", values[i]);
    text += number;
  }
  return text + "]";
}

}  // namespace bcrypt_native::bench
