#pragma once
// zuno::sync::SyncError: the one error of every device-sync operation, and SyncResult<T>, the Result of them.
// The display text is what the worker shows as a status message; it never carries a secret (an invite, a
// pairing code or key material), only the fixed texts and the causes that the failing step names.

#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace zuno::sync {

class SyncError {
 public:
  // The variants in their fixed order.
  enum class Kind { Unavailable, Pairing, Transport, DeviceKey, PeerStore, Revoked };

  static SyncError unavailable(std::string text) { return SyncError(Kind::Unavailable, std::move(text)); }
  static SyncError pairing(std::string text) { return SyncError(Kind::Pairing, std::move(text)); }
  static SyncError transport(std::string text) { return SyncError(Kind::Transport, std::move(text)); }
  static SyncError device_key(std::string text) { return SyncError(Kind::DeviceKey, std::move(text)); }
  static SyncError peer_store(std::string text) { return SyncError(Kind::PeerStore, std::move(text)); }
  static SyncError revoked() { return SyncError(Kind::Revoked, {}); }

  Kind kind() const { return m_kind; }
  // The payload text (empty for Revoked).
  const std::string& text() const { return m_text; }

  // "Grayjay sync unavailable: {}", "pairing failed: {}", "transport error: {}", "device key unavailable: {}",
  // "peer store error: {}", "peer was revoked on this device".
  std::string display() const;

  bool operator==(const SyncError&) const = default;

 private:
  SyncError(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

  Kind m_kind;
  std::string m_text;
};

template <typename T>
using SyncResult = tl::expected<T, SyncError>;

inline tl::unexpected<SyncError> sync_fail(SyncError error) { return tl::unexpected<SyncError>(std::move(error)); }

}  // namespace zuno::sync
