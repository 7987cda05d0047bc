#include "lib/crdt/sha256.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <memory>

namespace zuno::crdt {

namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Fetched once: looking the algorithm up by name on every call would cost more than hashing a change.
const EVP_MD* sha256_method() {
  static const EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return method;
}

}  // namespace

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest{};
  thread_local std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  const EVP_MD* method = sha256_method();
  unsigned int length = 0;
  if (context && method && EVP_DigestInit_ex(context.get(), method, nullptr) == 1 &&
      EVP_DigestUpdate(context.get(), data.data(), data.size()) == 1 &&
      EVP_DigestFinal_ex(context.get(), digest.data(), &length) == 1 && length == digest.size()) {
    return digest;
  }
  crypto_hash_sha256(digest.data(), data.data(), data.size());
  return digest;
}

}  // namespace zuno::crdt
