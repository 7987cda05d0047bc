#include "platform/vesk_ui/store/mergeable_document.h"

#include <type_traits>

#include "lib/crdt/document.h"
#include "platform/vesk_actions/executor.h"

namespace vesk_ui::persist {

// The toolkit's change hashes are the document's own, so heads pass through unchanged and compare alike on both
// sides (the window's save check and the action host's pending request see what the store sees).
static_assert(std::is_same_v<widget::ChangeHash, zuno::crdt::ChangeHash>);

std::vector<widget::ChangeHash> MergeableDocument::heads() const { return m_document->heads(); }

std::vector<std::uint8_t> MergeableDocument::actor() const { return m_document->actor(); }

vesk_actions::ActionResult<void> MergeableDocument::dispatch(
    const vesk_actions::EncodedAction& payload, const vesk_actions::ReplayableAction& action,
    const std::optional<vesk_actions::ActionContext>& request) {
  const vesk_actions::LocalTransport transport;
  if (request) return vesk_actions::dispatch_by_with_context(*m_document, payload, action, transport, *request);
  return vesk_actions::dispatch_by(*m_document, payload, action, transport);
}

zuno::crdt::Document* MergeableDocument::document_of(widget::DocumentHook* hook) {
  auto* mergeable = dynamic_cast<MergeableDocument*>(hook);
  return mergeable != nullptr ? mergeable->m_document : nullptr;
}

}  // namespace vesk_ui::persist
