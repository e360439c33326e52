// The working set of up to kMaxLanes EksBlowfishSetup computations of one
// cost that run together, each in a lane of its own:
//
//   for each lane: state = initial tables; ExpandKey(state, salt, key)
//   repeat 2^cost times, for each lane:
//     ExpandKey(state, 0, key); ExpandKey(state, 0, salt)
//
// One Blowfish round waits on its own S-box loads, so a single computation
// leaves most of the core idle; a BlowfishImplementation's eks_setup runs the
// rounds of all lanes interleaved, and the loads of one lane overlap the
// arithmetic of the others. Lanes never mix: each one's state is exactly what
// the single computation would leave.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "password/blowfish.h"

namespace bcrypt_native::password {

// Six lanes' states (25 KB) still sit in a 32 KB level-1 data cache beside the
// stack; seven and eight gained nothing over six where measured, since their
// states no longer fit it (CONTRIBUTING.md, "Lanes").
inline constexpr std::size_t kMaxLanes = 6;

// What one lane's setup reads: its password key, its salt as a second key
// (the ExpandKey(state, 0, salt) step) and its salt as words.
struct EksLaneInput {
  KeyWords key;
  KeyWords salt_key;
  SaltWords salt;
};

// The states lie side by side so that the interleaved rounds reach every lane
// from one base register. Only the first `count` lanes are used; every used
// state and input is secret and must be wiped by whoever filled it.
struct EksLanes {
  std::array<BlowfishState, kMaxLanes> states;
  std::array<EksLaneInput, kMaxLanes> inputs;
  std::size_t count = 0;
};

}  // namespace bcrypt_native::password
