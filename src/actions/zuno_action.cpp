/*
 * Describes each ZunoAction alternative to the shared record code of action_json.h and builds the
 * ZunoAction methods on it. Each RecordTraits specialization gives the variant's JSON and debug
 * name, its field names, and pointers to the matching members. The visits below pick the
 * specialization of whichever alternative the action holds, and parse_record_text is handed the
 * whole Variant. variant_name reads NAME from the specialization of every alternative, so each new
 * alternative of ZunoActionKinds::Variant needs one here too.
 */
#include "src/actions/zuno_action.h"

#include "src/actions/action_json.h"

namespace zuno::actions {

namespace detail {

using A = ZunoAction;
using json::FieldSpec;

// FIELDS and MEMBERS run in parallel: the n-th name goes with the n-th member pointer, in the
// struct's declaration order, which is also the field order of the JSON form. When a field is
// added, keep both lists the same length and order.
template <>
struct RecordTraits<A::LikeVideo> {
  static constexpr std::string_view NAME = "LikeVideo";
  static constexpr std::array FIELDS = {FieldSpec{"video_id"}};
  static constexpr auto MEMBERS = std::tuple{&A::LikeVideo::video_id};
};

template <>
struct RecordTraits<A::SetVideoLiked> {
  static constexpr std::string_view NAME = "SetVideoLiked";
  // The key strings are separate from the C++ member names. Renaming a member leaves the wire
  // format alone; changing a FieldSpec text changes the key every reader expects.
  static constexpr std::array FIELDS = {FieldSpec{"video_id"}, FieldSpec{"liked"}};
  static constexpr auto MEMBERS = std::tuple{&A::SetVideoLiked::video_id, &A::SetVideoLiked::liked};
};

template <>
struct RecordTraits<A::AddToQueue> {
  static constexpr std::string_view NAME = "AddToQueue";
  static constexpr std::array FIELDS = {FieldSpec{"video_id"}};
  static constexpr auto MEMBERS = std::tuple{&A::AddToQueue::video_id};
};

template <>
struct RecordTraits<A::SetQueueMembership> {
  static constexpr std::string_view NAME = "SetQueueMembership";
  static constexpr std::array FIELDS = {FieldSpec{"video_id"}, FieldSpec{"queued"}};
  static constexpr auto MEMBERS = std::tuple{&A::SetQueueMembership::video_id, &A::SetQueueMembership::queued};
};

template <>
struct RecordTraits<A::SetHistoryEntry> {
  static constexpr std::string_view NAME = "SetHistoryEntry";
  // Five fields, in the order the JSON array form must follow when fields are given as an array.
  static constexpr std::array FIELDS = {FieldSpec{"owner_id"}, FieldSpec{"video_id"}, FieldSpec{"watched_at_ms"},
                                        FieldSpec{"present"}, FieldSpec{"mutation_id"}};
  static constexpr auto MEMBERS =
      std::tuple{&A::SetHistoryEntry::owner_id, &A::SetHistoryEntry::video_id, &A::SetHistoryEntry::watched_at_ms,
                 &A::SetHistoryEntry::present, &A::SetHistoryEntry::mutation_id};
};

template <>
struct RecordTraits<A::ClearHistory> {
  static constexpr std::string_view NAME = "ClearHistory";
  static constexpr std::array FIELDS = {FieldSpec{"owner_id"}, FieldSpec{"cleared_at_ms"}, FieldSpec{"clear_id"}};
  static constexpr auto MEMBERS =
      std::tuple{&A::ClearHistory::owner_id, &A::ClearHistory::cleared_at_ms, &A::ClearHistory::clear_id};
};

template <>
struct RecordTraits<A::ToggleSubscription> {
  static constexpr std::string_view NAME = "ToggleSubscription";
  static constexpr std::array FIELDS = {FieldSpec{"channel_id"}};
  static constexpr auto MEMBERS = std::tuple{&A::ToggleSubscription::channel_id};
};

template <>
struct RecordTraits<A::SetSubscription> {
  static constexpr std::string_view NAME = "SetSubscription";
  static constexpr std::array FIELDS = {FieldSpec{"channel_id"}, FieldSpec{"subscribed"}};
  static constexpr auto MEMBERS = std::tuple{&A::SetSubscription::channel_id, &A::SetSubscription::subscribed};
};

template <>
struct RecordTraits<A::SetSetting> {
  static constexpr std::string_view NAME = "SetSetting";
  static constexpr std::array FIELDS = {FieldSpec{"setting"}, FieldSpec{"enabled"}};
  static constexpr auto MEMBERS = std::tuple{&A::SetSetting::setting, &A::SetSetting::enabled};
};

template <>
struct RecordTraits<A::CyclePreferredQuality> {
  static constexpr std::string_view NAME = "CyclePreferredQuality";
  // With no fields and no members this is a unit variant, written as the bare name.
  static constexpr std::array<FieldSpec, 0> FIELDS = {};
  static constexpr std::tuple<> MEMBERS = {};
};

template <>
struct RecordTraits<A::SetPreferredQuality> {
  static constexpr std::string_view NAME = "SetPreferredQuality";
  static constexpr std::array FIELDS = {FieldSpec{"quality"}};
  static constexpr auto MEMBERS = std::tuple{&A::SetPreferredQuality::quality};
};

template <>
struct RecordTraits<A::SetSponsorCategory> {
  static constexpr std::string_view NAME = "SetSponsorCategory";
  static constexpr std::array FIELDS = {FieldSpec{"category"}, FieldSpec{"mode"}};
  static constexpr auto MEMBERS = std::tuple{&A::SetSponsorCategory::category, &A::SetSponsorCategory::mode};
};

template <>
struct RecordTraits<A::LikeComment> {
  static constexpr std::string_view NAME = "LikeComment";
  // Only comment_id carries the true flag, matching the rule that a missing comment_id reads as
  // empty. video_id and index must still be present.
  static constexpr std::array FIELDS = {FieldSpec{"video_id"}, FieldSpec{"index"}, FieldSpec{"comment_id", true}};
  static constexpr auto MEMBERS =
      std::tuple{&A::LikeComment::video_id, &A::LikeComment::index, &A::LikeComment::comment_id};
};

template <>
struct RecordTraits<A::SetCommentLiked> {
  static constexpr std::string_view NAME = "SetCommentLiked";
  static constexpr std::array FIELDS = {FieldSpec{"comment_id"}, FieldSpec{"liked"}};
  static constexpr auto MEMBERS = std::tuple{&A::SetCommentLiked::comment_id, &A::SetCommentLiked::liked};
};

template <>
struct RecordTraits<A::ReplyToComment> {
  static constexpr std::string_view NAME = "ReplyToComment";
  // The same optional comment_id as LikeComment, with the reply text after it.
  static constexpr std::array FIELDS = {FieldSpec{"video_id"}, FieldSpec{"index"}, FieldSpec{"comment_id", true},
                                        FieldSpec{"text"}};
  static constexpr auto MEMBERS = std::tuple{&A::ReplyToComment::video_id, &A::ReplyToComment::index,
                                             &A::ReplyToComment::comment_id, &A::ReplyToComment::text};
};

template <>
struct RecordTraits<A::SetCommentReply> {
  static constexpr std::string_view NAME = "SetCommentReply";
  static constexpr std::array FIELDS = {FieldSpec{"comment_id"}, FieldSpec{"reply_id"}, FieldSpec{"text"},
                                        FieldSpec{"active"}};
  static constexpr auto MEMBERS = std::tuple{&A::SetCommentReply::comment_id, &A::SetCommentReply::reply_id,
                                             &A::SetCommentReply::text, &A::SetCommentReply::active};
};

}  // namespace detail

std::string_view ZunoAction::variant_name() const {
  // Returns the NAME of the held alternative's specialization. That name is a static constant, so
  // the returned view stays valid after the action is gone.
  return std::visit([](const auto& value) { return detail::RecordTraits<std::decay_t<decltype(value)>>::NAME; },
                    value());
}

bool ZunoAction::replay_flag() const {
  // Four alternatives answer true. The other twelve, including the like and subscription setters,
  // answer false.
  return holds<AddToQueue>() || holds<SetQueueMembership>() || holds<ReplyToComment>() || holds<SetCommentReply>();
}

std::string ZunoAction::debug() const {
  // Unlike ZunoOperation::debug, there is no special case before the visit: every alternative goes
  // through debug_record.
  return std::visit([](const auto& value) { return detail::debug_record(value); }, value());
}

std::string ZunoAction::to_json() const {
  // write_record fills this buffer, which starts empty and is passed by reference; the filled
  // buffer is returned.
  std::string out;
  std::visit([&](const auto& value) { detail::write_record(out, value); }, value());
  return out;
}

json::Parsed<ZunoAction> parse_action_text(std::string_view text) {
  // The shared reader gets the text together with the type name "ZunoAction".
  auto value = detail::parse_record_text<ZunoAction::Variant>(text, "ZunoAction");
  // On failure the reader's error, with its message and position, is passed on unchanged.
  if (!value.has_value()) return tl::unexpected(value.error());
  // On success the parsed variant is wrapped through the inherited VariantWrapper constructor.
  return ZunoAction(std::move(*value));
}

}  // namespace zuno::actions
