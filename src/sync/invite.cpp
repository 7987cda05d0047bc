#include "src/sync/invite.h"

#include <array>

#include <sodium.h>

#include "lib/base/unicode.h"
#include "src/sync/json_value.h"

namespace zuno::sync {

namespace {

constexpr std::string_view METADATA_BREACH = "pairing metadata is malformed or exceeds its bounds";

constexpr std::array<std::string_view, 4> DEVICE_INFO_FIELDS = {"publicKey", "addresses", "port", "pairingCode"};

// The four accepted alphabets, in the order they are tried.
constexpr std::array<int, 4> BASE64_VARIANTS = {
    sodium_base64_VARIANT_ORIGINAL,
    sodium_base64_VARIANT_ORIGINAL_NO_PADDING,
    sodium_base64_VARIANT_URLSAFE,
    sodium_base64_VARIANT_URLSAFE_NO_PADDING,
};

SyncError invalid_base64() { return SyncError::pairing("invalid base64 value"); }

// Reads a SyncDeviceInfo from a parsed value; the error is the reader's text.
tl::expected<SyncDeviceInfo, std::string> read_device_info(const JsonValue& value) {
  auto record = JsonRecord::open(value, DEVICE_INFO_FIELDS, "struct SyncDeviceInfo");
  if (!record.has_value()) return tl::unexpected(std::move(record).error());
  SyncDeviceInfo info;
  auto key = record->string("publicKey");
  if (!key.has_value()) return tl::unexpected(std::move(key).error());
  info.public_key = std::move(*key);
  auto addresses = record->string_list("addresses");
  if (!addresses.has_value()) return tl::unexpected(std::move(addresses).error());
  info.addresses = std::move(*addresses);
  auto port = record->i32("port");
  if (!port.has_value()) return tl::unexpected(std::move(port).error());
  info.port = *port;
  if (record->has("pairingCode")) {
    const JsonValue* code = record->get("pairingCode");
    if (code->kind() != JsonValue::Kind::String) {
      return tl::unexpected("invalid type for field `pairingCode`: " + std::string(code->kind_name()) +
                            ", expected a string");
    }
    // Straight from the parser's buffer into a wiped one: no plain copy of the code is made.
    info.pairing_code.emplace(code->text());
  }
  return info;
}

tl::expected<SyncDeviceInfo, std::string> parse_device_info(std::string_view text) {
  auto value = JsonValue::parse(text);
  if (!value.has_value()) return tl::unexpected(std::move(value).error());
  return read_device_info(*value);
}

// The text after the last "/" or ":", or the whole text.
std::string_view last_segment(std::string_view text) {
  const std::size_t cut = text.find_last_of("/:");
  return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

SyncResult<void> check_route_bounds(const PeerDescriptor& route) {
  auto key = decode_invite_base64(route.public_key);
  if (!key.has_value()) return sync_fail(std::move(key).error());
  const bool key_ok = key->size() == PEER_KEY_BYTES;
  const bool count_ok = !route.addresses.empty() && route.addresses.size() <= MAX_PEER_ADDRESSES;
  bool addresses_ok = true;
  for (const auto& address : route.addresses) {
    if (address.empty() || address.size() > MAX_PEER_ADDRESS_BYTES) addresses_ok = false;
  }
  const bool port_ok = route.port >= 1 && route.port <= 65535;
  if (!key_ok || !count_ok || !addresses_ok || !port_ok)
    return sync_fail(SyncError::pairing(std::string(METADATA_BREACH)));
  return {};
}

// A bare payload in the standard alphabet may hold "/" itself, and cutting it at its last "/" would lose the
// invite: when the whole text decodes to a device description, that is the invite. Anything else goes the usual
// way, through the last segment, with its errors.
std::optional<SyncResult<SyncDeviceInfo>> decode_whole_payload(std::string_view trimmed) {
  if (last_segment(trimmed).size() == trimmed.size()) return std::nullopt;
  auto bytes = decode_invite_base64(trimmed);
  if (!bytes.has_value() || bytes->size() > MAX_DECODED_INVITE_BYTES) return std::nullopt;
  auto info = parse_device_info(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!info.has_value()) return std::nullopt;
  auto checked = check_pairing_metadata(*info);
  if (!checked.has_value()) return SyncResult<SyncDeviceInfo>(sync_fail(std::move(checked).error()));
  return SyncResult<SyncDeviceInfo>(std::move(*info));
}

}  // namespace

std::string encode_base64(std::span<const unsigned char> bytes) {
  if (sodium_init() < 0) return {};
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

SyncResult<SecretBytes> decode_invite_base64(std::string_view text) {
  if (sodium_init() < 0) return sync_fail(invalid_base64());
  const std::string_view trimmed = trim(text);
  SecretBytes out(trimmed.size() / 4 * 3 + 3);
  for (const int variant : BASE64_VARIANTS) {
    std::size_t length = 0;
    const char* end = nullptr;
    const int status =
        sodium_base642bin(out.data(), out.size(), trimmed.data(), trimmed.size(), nullptr, &length, &end, variant);
    if (status == 0 && end == trimmed.data() + trimmed.size()) {
      out.resize(length);
      return out;
    }
    // A failed attempt may have written part of the payload: zero it before the next try or the release.
    wipe_bytes(out.data(), out.size());
  }
  return sync_fail(invalid_base64());
}

SyncResult<void> check_pairing_metadata(const SyncDeviceInfo& info) {
  auto route = check_route_bounds(info.descriptor());
  if (!route.has_value()) return route;
  if (info.pairing_code.has_value() && info.pairing_code->size() > MAX_PAIRING_CODE_BYTES) {
    return sync_fail(SyncError::pairing(std::string(METADATA_BREACH)));
  }
  // A NUL would end the code early wherever it meets a C string, so that a different code is offered than the
  // one the invite holds.
  if (info.pairing_code.has_value() && info.pairing_code->view().find('\0') != std::string_view::npos) {
    return sync_fail(SyncError::pairing(std::string(METADATA_BREACH)));
  }
  return {};
}

SyncResult<void> check_pairing_metadata(const PeerDescriptor& route) { return check_route_bounds(route); }

SyncResult<SyncDeviceInfo> decode_invite(std::string_view invite) {
  const std::string_view trimmed = trim(invite);
  if (trimmed.empty() || trimmed.size() > MAX_INVITE_BYTES) {
    return sync_fail(SyncError::pairing("pairing invite is empty or too large"));
  }
  // The JSON form first; a text that is not one is tried as base64, and the JSON error is dropped.
  if (auto info = parse_device_info(trimmed); info.has_value()) {
    auto checked = check_pairing_metadata(*info);
    if (!checked.has_value()) return sync_fail(std::move(checked).error());
    return std::move(*info);
  }
  if (auto whole = decode_whole_payload(trimmed)) return std::move(*whole);
  auto bytes = decode_invite_base64(last_segment(trimmed));
  if (!bytes.has_value()) return sync_fail(std::move(bytes).error());
  if (bytes->size() > MAX_DECODED_INVITE_BYTES) {
    return sync_fail(SyncError::pairing("decoded pairing invite is too large"));
  }
  const std::string_view blob(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto info = parse_device_info(blob);
  if (!info.has_value()) return sync_fail(SyncError::pairing("unrecognized pairing blob: " + info.error()));
  auto checked = check_pairing_metadata(*info);
  if (!checked.has_value()) return sync_fail(std::move(checked).error());
  return std::move(*info);
}

}  // namespace zuno::sync
