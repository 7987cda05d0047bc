#pragma once
// zuno::actions::ZunoAction: one change the interface makes to the shared library (likes, queue, history,
// subscriptions, settings, comment likes and replies). It travels as JSON text under the payload key
// "zuno.action": the externally tagged form, a unit variant as its bare name and every other variant as
// {"Name":{"field":value,...}} with the fields in declaration order. Texts written by other replicas are read
// back with parse_action_text, which accepts and refuses exactly what the records' format allows and reports
// the error texts of lib/base/strict_json.h.
//
// A plain value: copied freely, usable on any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "lib/base/strict_json.h"
#include "lib/base/variant_wrapper.h"
#include "src/model/enums.h"

namespace zuno::actions {

struct ZunoActionKinds {
  static constexpr std::string_view PAYLOAD_KEY = "zuno.action";

  struct LikeVideo {
    std::string video_id;
    bool operator==(const LikeVideo&) const = default;
  };
  struct SetVideoLiked {
    std::string video_id;
    bool liked = false;
    bool operator==(const SetVideoLiked&) const = default;
  };
  struct AddToQueue {
    std::string video_id;
    bool operator==(const AddToQueue&) const = default;
  };
  struct SetQueueMembership {
    std::string video_id;
    bool queued = false;
    bool operator==(const SetQueueMembership&) const = default;
  };
  // Times are milliseconds since the Unix epoch.
  struct SetHistoryEntry {
    std::string owner_id;
    std::string video_id;
    std::uint64_t watched_at_ms = 0;
    bool present = false;
    std::string mutation_id;
    bool operator==(const SetHistoryEntry&) const = default;
  };
  struct ClearHistory {
    std::string owner_id;
    std::uint64_t cleared_at_ms = 0;
    std::string clear_id;
    bool operator==(const ClearHistory&) const = default;
  };
  struct ToggleSubscription {
    std::string channel_id;
    bool operator==(const ToggleSubscription&) const = default;
  };
  struct SetSubscription {
    std::string channel_id;
    bool subscribed = false;
    bool operator==(const SetSubscription&) const = default;
  };
  struct SetSetting {
    model::SettingFlag setting = model::SettingFlag::SponsorBlock;
    bool enabled = false;
    bool operator==(const SetSetting&) const = default;
  };
  struct CyclePreferredQuality {
    bool operator==(const CyclePreferredQuality&) const = default;
  };
  struct SetPreferredQuality {
    std::string quality;
    bool operator==(const SetPreferredQuality&) const = default;
  };
  struct SetSponsorCategory {
    model::SponsorCategory category = model::SponsorCategory::Sponsor;
    model::SponsorMode mode = model::SponsorMode::Skip;
    bool operator==(const SetSponsorCategory&) const = default;
  };
  // An empty comment_id names the comment by the video id and its index; it may be left out of the JSON.
  struct LikeComment {
    std::string video_id;
    std::uint64_t index = 0;
    std::string comment_id;
    bool operator==(const LikeComment&) const = default;
  };
  struct SetCommentLiked {
    std::string comment_id;
    bool liked = false;
    bool operator==(const SetCommentLiked&) const = default;
  };
  struct ReplyToComment {
    std::string video_id;
    std::uint64_t index = 0;
    std::string comment_id;
    std::string text;
    bool operator==(const ReplyToComment&) const = default;
  };
  struct SetCommentReply {
    std::string comment_id;
    std::string reply_id;
    std::string text;
    bool active = false;
    bool operator==(const SetCommentReply&) const = default;
  };

  // The alternatives in variant order: index() is the variant's position.
  using Variant =
      std::variant<LikeVideo, SetVideoLiked, AddToQueue, SetQueueMembership, SetHistoryEntry, ClearHistory,
                   ToggleSubscription, SetSubscription, SetSetting, CyclePreferredQuality, SetPreferredQuality,
                   SetSponsorCategory, LikeComment, SetCommentLiked, ReplyToComment, SetCommentReply>;

  bool operator==(const ZunoActionKinds&) const = default;
};

class ZunoAction : public ZunoActionKinds, public zuno::VariantWrapper<ZunoAction, ZunoActionKinds::Variant> {
 public:
  using VariantWrapper::VariantWrapper;
  using Variant = ZunoActionKinds::Variant;

  // "SetVideoLiked", "CyclePreferredQuality", ...: the key of the JSON form, and the source of the dispatch
  // title.
  std::string_view variant_name() const;
  // The per-variant boolean handed to the platform's replay interface: true for AddToQueue,
  // SetQueueMembership, ReplyToComment and SetCommentReply.
  bool replay_flag() const;
  // SetVideoLiked { video_id: "abc", liked: true }; unit variants bare; enum fields by variant name.
  std::string debug() const;
  // The compact JSON text; cannot fail.
  std::string to_json() const;

  bool operator==(const ZunoAction&) const = default;
};

// Reads one action from its JSON text (nothing but white space may follow). Also accepted: a unit variant as
// {"Name":null}, fields as an array in declaration order, keys in any order, unknown keys (skipped), a missing
// comment_id (empty). Refused with the strict reader's message and position: unknown variant names, missing
// or repeated fields, values of the wrong kind, arrays too short, anything else where a variant is expected, a
// second key after the variant's value, trailing characters.
json::Parsed<ZunoAction> parse_action_text(std::string_view text);

}  // namespace zuno::actions
