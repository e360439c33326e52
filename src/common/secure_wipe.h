// Overwrites secrets with zeros in a way the optimiser cannot drop, even when
// the memory is about to be freed or go out of scope.
#pragma once

#include <array>
#include <cstddef>

namespace bcrypt_native {

void secure_wipe(void* data, std::size_t length) noexcept;

template <class T, std::size_t N>
void secure_wipe(std::array<T, N>& values) noexcept {
  secure_wipe(values.data(), sizeof(T) * N);
}

}  // namespace bcrypt_native
