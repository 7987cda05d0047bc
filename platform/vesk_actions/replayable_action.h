#pragma once
// vesk_actions::ReplayableAction and TypedAction: what an action kind implements so that the platform can
// decode, replay and dispatch it.
// Implements: the two interfaces.
// Leaves out: any action kind; applications bring their own (the tests bring small ones).
//
// The executor calls replay() inside an open transaction of the document: it commits when replay succeeds and
// rolls every write back when it fails, so an implementation may stop half-way on an error.

#include <string>

#include "lib/base/result.h"
#include "platform/vesk_actions/action_error.h"

namespace zuno::crdt {
class Document;
}

namespace vesk_actions {

class ReplayableAction {
 public:
  virtual ~ReplayableAction() = default;

  // The structural debug form (variant name and fields), used in logs.
  virtual std::string debug_text() const = 0;
  // Applies the action to the document. A refusal is ActionError::refused(reason); a document failure is
  // ActionError::automerge(error), handed on unchanged.
  virtual ActionResult<void> replay(zuno::crdt::Document& document) const = 0;
  // The kind's per-variant flag, recorded with the action and readable by the executor's callers.
  virtual bool replay_flag() const = 0;
};

// An action that can also be written as its JSON form (the payload under its key), which typed dispatch needs.
class TypedAction : public ReplayableAction {
 public:
  // The JSON text of the action, or the reason it cannot be written.
  virtual zuno::Result<std::string> to_json() const = 0;
  // True when the action holds secret material: hosts then keep and log it only in redacted form.
  virtual bool carries_secret() const { return false; }
};

}  // namespace vesk_actions
