#include "src/sync/invite.h"

#include <sodium.h>

namespace zuno::sync {

std::string encode_base64(std::span<const unsigned char> bytes) {
  if (sodium_init() < 0) return {};
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

SyncResult<SyncDeviceInfo> decode_invite(std::string_view) {
  return sync_fail(SyncError::pairing("pairing invite is empty or too large"));
}

SyncResult<SecretBytes> decode_invite_base64(std::string_view) {
  return sync_fail(SyncError::pairing("invalid base64 value"));
}

SyncResult<void> check_pairing_metadata(const SyncDeviceInfo&) { return {}; }
SyncResult<void> check_pairing_metadata(const PeerDescriptor&) { return {}; }

}  // namespace zuno::sync
