#pragma once
// The library changes of commands. A command that changes the shared library (a like, a subscription, a
// setting, the preferred quality, a segment mode) is applied in two halves: the ZunoAction that library_change
// builds from the model before the change is dispatched to the shared document, then make_local_change makes the
// same change to the model at once, whatever the dispatch's outcome; the next read of the document replaces the
// local half with what the document holds. Both halves of every such command are here, next to each other.
//
// Plain functions over the caller's model; the UI thread calls them with its own.

#include <optional>

#include "src/actions/zuno_action.h"
#include "src/command/command.h"
#include "src/model/model.h"

namespace zuno::app {

// The action of a library command, built from `model` before the change: SetVideoLiked with the negated like,
// SetSubscription with the matching subscription entry (or the id) and the negated state, SetSetting with the
// negated flag, SetPreferredQuality with an offered quality, SetSponsorCategory with the mode after the one in
// force. None for every other command, and for a quality the settings do not offer.
std::optional<actions::ZunoAction> library_change(const model::Model& model, const command::Command& command);

// The model's half of the same command: the like or subscription toggled, the flag flipped, the quality set, the
// stored segment mode advanced. Meant to follow a library_change that gave an action; other commands change
// nothing.
void make_local_change(model::Model& model, const command::Command& command);

}  // namespace zuno::app
