#pragma once
// vesk_ui::persist::MergeableDocument: the toolkit's DocumentHook over a mergeable document (lib/crdt).
// Implements: heads and actor as the document reports them, dispatch through the platform executor (one
// committed change, rolled back on failure), and document_of(), through which the document's users (the
// application's readers) reach the document behind a hook the window handed them.
// Leaves out: owning or saving the document; Store (persist.h) owns the shared one, and anyone else who makes
// a hook for a document of their own keeps that document alive for as long as the hook.
//
// Used on the thread that owns the document.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/vesk_ui/widget/document_hook.h"

namespace zuno::crdt {
class Document;
}

namespace vesk_ui::persist {

class MergeableDocument final : public widget::DocumentHook {
 public:
  // Lends `document` to the toolkit for the life of this hook.
  explicit MergeableDocument(zuno::crdt::Document& document) : m_document(&document) {}

  std::vector<widget::ChangeHash> heads() const override;
  std::vector<std::uint8_t> actor() const override;
  vesk_actions::ActionResult<void> dispatch(const vesk_actions::EncodedAction& payload,
                                            const vesk_actions::ReplayableAction& action,
                                            const std::optional<vesk_actions::ActionContext>& request) override;

  zuno::crdt::Document& document() const { return *m_document; }

  // The mergeable document behind `hook`; null when there is no hook or it lends some other kind of document.
  static zuno::crdt::Document* document_of(widget::DocumentHook* hook);

 private:
  zuno::crdt::Document* m_document;
};

}  // namespace vesk_ui::persist
