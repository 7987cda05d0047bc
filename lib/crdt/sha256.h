#pragma once
// SHA-256 of the document's change hashes and derived map ids.
//
// Loading a document hashes every change it holds, which made hashing most of the cost of a load with
// libsodium's portable implementation. libcrypto's uses the processor's SHA instructions where there are some
// (about six times the speed on a history of 20,000 changes); libsodium remains the fallback should libcrypto
// fail to set up.

#include <array>
#include <cstdint>
#include <span>

namespace zuno::crdt {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

}  // namespace zuno::crdt
