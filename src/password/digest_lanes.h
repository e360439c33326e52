// Several bcrypt digests of one cost computed together, in lanes: one thread
// advances up to kMaxLanes EksBlowfish states in one interleaved loop, which
// takes far less time than computing them one after another (see
// eks_lanes.h). Each digest is exactly bcrypt_digest of its own request.
//
// For a caller that holds several queued computations: group them by cost,
// take up to kMaxLanes of one cost and run them here (lanes/lane_board.h); a
// verification's digest and cost come from prepare_verification
// (verification.h). Lanes trade latency for throughput: all of them finish
// together, later than one alone would (four lanes took 1.4 to 1.8 times a
// lone digest's time where measured, see bench/lanes_bench.cpp), so a lone
// computation should run at once rather than wait for partners. A call keeps
// its lanes on the stack: about 17 KB.
#pragma once

#include <cstddef>
#include <span>

#include "password/bcrypt_types.h"
#include "password/eks_lanes.h"

namespace bcrypt_native::password {

struct BlowfishImplementation;

// One computation: the caller keeps the password bytes alive for the call.
struct DigestRequest {
  Bytes password;
  SaltBytes salt;
};

// digests[i] = bcrypt_digest(requests[i].password, cost, requests[i].salt),
// for 1..kMaxLanes requests and as many digests (anything else is a fault).
// Every key buffer and cipher state it made is wiped before it returns.
void bcrypt_digest_lanes(std::span<const DigestRequest> requests, CheckedCost cost,
                         std::span<HashDigest> digests) noexcept;

// bcrypt_digest_lanes on a chosen Blowfish implementation, for tests and
// benchmarks.
void bcrypt_digest_lanes_with(const BlowfishImplementation& blowfish,
                              std::span<const DigestRequest> requests, CheckedCost cost,
                              std::span<HashDigest> digests) noexcept;

}  // namespace bcrypt_native::password
