// A cryptographically secure generator per thread: ChaCha20 keyed from the
// kernel's random source on the thread's first draw, rekeyed from its own
// output after every draw (so earlier output cannot be recomputed) and
// reseeded from the kernel after a bounded amount of output. A failing
// kernel source is fatal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace bcrypt_native::password {

inline constexpr std::size_t kChaChaKeyBytes = 32;
inline constexpr std::size_t kChaChaNonceBytes = 12;
inline constexpr std::size_t kChaChaBlockBytes = 64;

// Output after which a thread's generator mixes fresh kernel bytes into its key.
inline constexpr std::uint64_t kReseedIntervalBytes = std::uint64_t{1} << 20;

// The RFC 8439 block function.
void chacha20_block(const std::array<std::uint8_t, kChaChaKeyBytes>& key, std::uint32_t counter,
                    const std::array<std::uint8_t, kChaChaNonceBytes>& nonce,
                    std::array<std::uint8_t, kChaChaBlockBytes>& out) noexcept;

// Fills `out` from the calling thread's generator.
void random_bytes(std::span<std::uint8_t> out) noexcept;

// Observation for tests: how many times this thread's generator has drawn
// from the kernel (0 before its first use).
[[nodiscard]] std::uint64_t random_seed_count() noexcept;

}  // namespace bcrypt_native::password
