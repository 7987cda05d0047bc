/*
 * Carries out an invocation in three steps: authorize it, decode its payload through the registry,
 * then replay the action against the document as exactly one commit. Authorization comes before
 * decoding, so a refused invocation never reaches application decoder code. replay_as_one_change()
 * first commits any writes already pending on their own, so the action's change neither absorbs
 * them nor rolls them back.
 */
#include "platform/vesk_actions/executor.h"

namespace vesk_actions {

namespace {

// Throws the pending writes away unless the replay got as far as its commit, also when an exception leaves
// the action's code.
class RollbackGuard {
 public:
  explicit RollbackGuard(zuno::crdt::Document& document) : m_document(document) {}
  ~RollbackGuard() {
    // Runs when the replay returns an error or an exception unwinds through the action's code,
    // discarding only the writes made since the preceding commit.
    if (m_armed) m_document.rollback();
  }
  RollbackGuard(const RollbackGuard&) = delete;
  RollbackGuard& operator=(const RollbackGuard&) = delete;
  void disarm() { m_armed = false; }

 private:
  zuno::crdt::Document& m_document;
  bool m_armed = true;
};

ActionResult<void> replay_as_one_change(zuno::crdt::Document& document, const ReplayableAction& action,
                                        const std::string& message) {
  // The earlier pending writes are committed without a message so that a later rollback touches
  // only this action's writes.
  if (document.has_pending()) document.commit();
  RollbackGuard guard(document);
  ActionResult<void> replayed = action.replay(document);
  // Returning here leaves the guard armed, so its destructor rolls the failed replay back.
  if (!replayed.has_value()) return replayed;
  guard.disarm();
  document.commit(message);
  return {};
}

}  // namespace

ActionResult<void> dispatch_by(zuno::crdt::Document& document, const EncodedAction& payload,
                               const ReplayableAction& action, const LocalTransport& /*transport*/) {
  // Without a context, the payload's key serves as the commit message.
  return replay_as_one_change(document, action, payload.key());
}

ActionResult<void> dispatch_by_with_context(zuno::crdt::Document& document, const EncodedAction& /*payload*/,
                                            const ReplayableAction& action, const LocalTransport& /*transport*/,
                                            const ActionContext& context) {
  // The context's change message replaces the payload key as the commit message.
  return replay_as_one_change(document, action, context.change_message());
}

ActionResult<void> dispatch_invocation(zuno::crdt::Document& document, const ActionRegistry& registry,
                                       const ControlInvocation& invocation, const LocalTransport& transport,
                                       const std::optional<ActionContext>& context) {
  ActionResult<EncodedAction> payload = authorize_invocation(invocation);
  if (!payload.has_value()) return action_fail(std::move(payload).error());
  ActionResult<std::unique_ptr<ReplayableAction>> action = registry.decode(*payload);
  if (!action.has_value()) return action_fail(std::move(action).error());
  // A given context changes only the commit message; authorization, decoding and replay are the
  // same on both paths.
  if (context) return dispatch_by_with_context(document, *payload, **action, transport, *context);
  return dispatch_by(document, *payload, **action, transport);
}

}  // namespace vesk_actions
