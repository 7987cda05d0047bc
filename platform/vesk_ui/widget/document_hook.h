#pragma once
// vesk_ui::widget::DocumentHook: how the toolkit reaches the document an application's actions change, without
// knowing how that document stores its data.
// Implements: the interface (heads, actor, dispatch) and ChangeHash. The document's owner brings the
// implementation (the platform's store does for the mergeable document, persist/mergeable_document.h); the
// window, the frame loop, the action host and the widgets only hand the hook on or call these three operations.
// Leaves out: reading the document; an application reads its own document through its owner's implementation.
//
// A hook lends a document that someone else owns: it lives no longer than the document and is used on the
// thread that owns the document (the UI thread for the shared library).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/vesk_actions/action_context.h"
#include "platform/vesk_actions/action_error.h"
#include "platform/vesk_actions/encoded_action.h"
#include "platform/vesk_actions/replayable_action.h"

namespace vesk_ui::widget {

// Names one committed change of a document. The toolkit only copies and compares these: equal lists of heads
// mean the same committed state.
using ChangeHash = std::array<std::uint8_t, 32>;

class DocumentHook {
 public:
  virtual ~DocumentHook() = default;

  // The changes no other change builds on, in a fixed order, so that two reads of an unchanged document are
  // equal. Empty for a document without changes.
  virtual std::vector<ChangeHash> heads() const = 0;
  // The bytes that name this replica as the author of its changes; dispatch requests carry them.
  virtual std::vector<std::uint8_t> actor() const = 0;
  // Replays `action` (whose encoded form is `payload`) into the document as one committed change: under the
  // request's change message, or the payload's key without a request. A failure leaves the document as it was
  // (the same heads and the same reads) and is returned.
  virtual vesk_actions::ActionResult<void> dispatch(const vesk_actions::EncodedAction& payload,
                                                    const vesk_actions::ReplayableAction& action,
                                                    const std::optional<vesk_actions::ActionContext>& request) = 0;

 protected:
  DocumentHook() = default;
  DocumentHook(const DocumentHook&) = default;
  DocumentHook& operator=(const DocumentHook&) = default;
};

}  // namespace vesk_ui::widget
