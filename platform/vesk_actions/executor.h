#pragma once
// vesk_actions executor: replays one action into a mergeable document as one change.
// Implements: dispatch_by() and dispatch_by_with_context() (commit on success, roll back on any failure),
// dispatch_invocation() (authorize, decode through the registry, replay), and LocalTransport.
// Leaves out: persistence and replication of the committed change; the document's owner does that.
//
// Runs on the thread that owns the document (the UI thread for the shared library), one dispatch at a time.
// A failed dispatch leaves the document exactly as it was: the same heads and the same reads. Writes that
// were pending before the dispatch are committed as their own change first, so that the rollback of a
// refused action cannot discard them.

#include <optional>

#include "lib/crdt/document.h"
#include "platform/vesk_actions/action_context.h"
#include "platform/vesk_actions/action_error.h"
#include "platform/vesk_actions/action_registry.h"
#include "platform/vesk_actions/control_invocation.h"
#include "platform/vesk_actions/encoded_action.h"
#include "platform/vesk_actions/replayable_action.h"

namespace vesk_actions {

// The transport that keeps a replayed change in the local document; replication happens elsewhere, from the
// document's committed changes.
struct LocalTransport {};

// Replays `action` (decoded from or encoded as `payload`) into `document`; commits with the payload key as
// change message on success, rolls back and returns the error on failure.
ActionResult<void> dispatch_by(zuno::crdt::Document& document, const EncodedAction& payload,
                               const ReplayableAction& action, const LocalTransport& transport);
// The same, committing with the context's change message.
ActionResult<void> dispatch_by_with_context(zuno::crdt::Document& document, const EncodedAction& payload,
                                            const ReplayableAction& action, const LocalTransport& transport,
                                            const ActionContext& context);

// Carries out a control invocation on a document: authorize_invocation(), decode of its payload through the
// registry, then dispatch_by_with_context() (dispatch_by() without a context).
ActionResult<void> dispatch_invocation(zuno::crdt::Document& document, const ActionRegistry& registry,
                                       const ControlInvocation& invocation, const LocalTransport& transport,
                                       const std::optional<ActionContext>& context);

}  // namespace vesk_actions
