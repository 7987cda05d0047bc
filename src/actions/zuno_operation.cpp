/*
 * Describes each ZunoOperation alternative to the shared record code of action_json.h, in the same
 * way zuno_action.cpp does for actions, and builds the operation's methods and parsers on it. The
 * alternatives are command types, so the specializations point straight at the command structs'
 * members. kind sorts the alternatives into View and Effect at compile time. parse_operation_text
 * reads one text. parse_operation_param first checks the parameter's namespace, then turns a JSON
 * error into a Result error for the invocation path.
 */
#include "src/actions/zuno_operation.h"

#include "src/actions/action_json.h"

namespace zuno::actions {

namespace detail {

using O = ZunoOperation;
using json::FieldSpec;

// A unit alternative: no fields and no members, so it travels as its bare name.
template <>
struct RecordTraits<O::TogglePlayback> {
  static constexpr std::string_view NAME = "TogglePlayback";
  static constexpr std::array<FieldSpec, 0> FIELDS = {};
  static constexpr std::tuple<> MEMBERS = {};
};

template <>
struct RecordTraits<O::ToggleSidebar> {
  static constexpr std::string_view NAME = "ToggleSidebar";
  static constexpr std::array<FieldSpec, 0> FIELDS = {};
  static constexpr std::tuple<> MEMBERS = {};
};

template <>
struct RecordTraits<O::Share> {
  static constexpr std::string_view NAME = "Share";
  // Each field-carrying operation has exactly one field here; the JSON key is the member's name.
  static constexpr std::array FIELDS = {FieldSpec{"video_id"}};
  static constexpr auto MEMBERS = std::tuple{&O::Share::video_id};
};

template <>
struct RecordTraits<O::Navigate> {
  static constexpr std::string_view NAME = "Navigate";
  static constexpr std::array FIELDS = {FieldSpec{"route"}};
  static constexpr auto MEMBERS = std::tuple{&O::Navigate::route};
};

template <>
struct RecordTraits<O::OpenVideo> {
  static constexpr std::string_view NAME = "OpenVideo";
  static constexpr std::array FIELDS = {FieldSpec{"video_id"}};
  static constexpr auto MEMBERS = std::tuple{&O::OpenVideo::video_id};
};

template <>
struct RecordTraits<O::OpenChannel> {
  static constexpr std::string_view NAME = "OpenChannel";
  static constexpr std::array FIELDS = {FieldSpec{"channel_id"}};
  static constexpr auto MEMBERS = std::tuple{&O::OpenChannel::channel_id};
};

template <>
struct RecordTraits<O::OpenPlaylist> {
  static constexpr std::string_view NAME = "OpenPlaylist";
  static constexpr std::array FIELDS = {FieldSpec{"playlist_id"}};
  static constexpr auto MEMBERS = std::tuple{&O::OpenPlaylist::playlist_id};
};

template <>
struct RecordTraits<O::Download> {
  static constexpr std::string_view NAME = "Download";
  static constexpr std::array FIELDS = {FieldSpec{"video_id"}};
  static constexpr auto MEMBERS = std::tuple{&O::Download::video_id};
};

template <>
struct RecordTraits<O::PairWithInvite> {
  // The JSON and debug name differs from the alias: texts say "PairDevice". Renaming
  // PairWithInvite leaves the wire format alone, but changing this string changes the key every
  // reader expects.
  static constexpr std::string_view NAME = "PairDevice";
  static constexpr std::array FIELDS = {FieldSpec{"invite"}};
  static constexpr auto MEMBERS = std::tuple{&O::PairWithInvite::invite};
};

template <>
struct RecordTraits<O::SyncDevices> {
  static constexpr std::string_view NAME = "SyncDevices";
  static constexpr std::array<FieldSpec, 0> FIELDS = {};
  static constexpr std::tuple<> MEMBERS = {};
};

template <>
struct RecordTraits<O::ApproveDevice> {
  static constexpr std::string_view NAME = "ApproveDevice";
  // ApproveDevice and RevokeDevice share the field name peer_id, so only the variant name tells
  // them apart in a text.
  static constexpr std::array FIELDS = {FieldSpec{"peer_id"}};
  static constexpr auto MEMBERS = std::tuple{&O::ApproveDevice::peer_id};
};

template <>
struct RecordTraits<O::RevokeDevice> {
  static constexpr std::string_view NAME = "RevokeDevice";
  static constexpr std::array FIELDS = {FieldSpec{"peer_id"}};
  static constexpr auto MEMBERS = std::tuple{&O::RevokeDevice::peer_id};
};

template <>
struct RecordTraits<O::RecordHistory> {
  static constexpr std::string_view NAME = "RecordHistory";
  static constexpr std::array FIELDS = {FieldSpec{"video_id"}};
  static constexpr auto MEMBERS = std::tuple{&O::RecordHistory::video_id};
};

template <>
struct RecordTraits<O::RemoveHistory> {
  static constexpr std::string_view NAME = "RemoveHistory";
  static constexpr std::array FIELDS = {FieldSpec{"video_id"}};
  static constexpr auto MEMBERS = std::tuple{&O::RemoveHistory::video_id};
};

template <>
struct RecordTraits<O::ClearHistory> {
  // Shares its NAME with ZunoAction's ClearHistory, which has three fields. The two travel under
  // different keys, "zuno.action" and "zuno.operation", so the names do not collide.
  static constexpr std::string_view NAME = "ClearHistory";
  static constexpr std::array<FieldSpec, 0> FIELDS = {};
  static constexpr std::tuple<> MEMBERS = {};
};

}  // namespace detail

std::string_view ZunoOperation::variant_name() const {
  return std::visit([](const auto& value) { return detail::RecordTraits<std::decay_t<decltype(value)>>::NAME; },
                    value());
}

OperationKind ZunoOperation::kind() const {
  return std::visit(
      [](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // This is decided per alternative at compile time. The six listed types are View, and
        // every other alternative, including any added to the Variant later, falls to Effect. For
        // example, OpenChannel gives View, while Share and ClearHistory give Effect.
        constexpr bool VIEW_ONLY = std::is_same_v<T, TogglePlayback> || std::is_same_v<T, ToggleSidebar> ||
                                   std::is_same_v<T, Navigate> || std::is_same_v<T, OpenVideo> ||
                                   std::is_same_v<T, OpenChannel> || std::is_same_v<T, OpenPlaylist>;
        return VIEW_ONLY ? OperationKind::View : OperationKind::Effect;
      },
      value());
}

std::string ZunoOperation::debug() const {
  // Pairing invites are secrets and never reach a log, so the debug text does not carry one.
  if (holds<PairWithInvite>()) return "PairDevice { invite: <redacted> }";
  // Reached only for alternatives other than PairWithInvite.
  return std::visit([](const auto& value) { return detail::debug_record(value); }, value());
}

std::string ZunoOperation::to_json() const {
  std::string out;
  // write_record fills the empty buffer passed by reference; the filled buffer is returned.
  std::visit([&](const auto& value) { detail::write_record(out, value); }, value());
  return out;
}

json::Parsed<ZunoOperation> parse_operation_text(std::string_view text) {
  // The shared reader gets the type name "ZunoOperation". Its error, or the parsed variant wrapped
  // in a ZunoOperation, is returned as it stands.
  auto value = detail::parse_record_text<ZunoOperation::Variant>(text, "ZunoOperation");
  if (!value.has_value()) return tl::unexpected(value.error());
  return ZunoOperation(std::move(*value));
}

std::optional<Result<ZunoOperation>> parse_operation_param(std::string_view param_namespace, std::string_view text) {
  // The comparison is exact, byte for byte. A namespace that differs even in case gives nullopt,
  // and no parsing is attempted.
  if (param_namespace != ZunoOperation::NAMESPACE) return std::nullopt;
  auto parsed = parse_operation_text(text);
  // to_error turns the JSON error into the Result's error. The optional is still engaged, because
  // the namespace matched.
  if (!parsed.has_value()) return Result<ZunoOperation>(tl::unexpected(parsed.error().to_error()));
  return Result<ZunoOperation>(std::move(*parsed));
}

}  // namespace zuno::actions
