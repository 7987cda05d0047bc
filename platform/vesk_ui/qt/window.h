#pragma once
// vesk_ui::window: the application's one desktop window.
// Implements: run_window(), which brings up the window system (a QGuiApplication honouring fractional
// display scales, named after the application identifier, which also becomes the window's desktop name),
// registers the fonts, hands a vesk_ui::app::App to the description's registration hook, opens the shared
// library document through the description's persistence opener (a failure leaves the run with a document
// in memory, and the warning "could not open the library document; changes are kept in memory for this run"),
// builds the application, opens a raster window of the initial size, and runs the frame loop of
// window_frame.h until the window is closed: input converted by qt_events.h, frames paced at the screen's
// refresh rate, the damage painted through QtCanvas onto the window's backing store, the pointer shape, the
// title (the root's accessible name, else the identifier), the input method (the focused widget's ImeTarget
// answers: enabled, caret rectangle, hints, surrounding text; compositions handed to it), accessibility
// (accessibility.h), wake-ups from other threads (wake.h), tooltips (the tooltip of the widget the pointer
// rests on, shown after a pause and hidden by the next move, press or key) and saving of the document
// (SavePolicy; a failed save logs "could not save the library document" with the fields path and error, and
// the tree's sync is told of it through SyncContext::save_trouble until a save succeeds). At
// the end the document is saved once more. SIGTERM, SIGINT and SIGHUP end the run as closing the window does
// (quit_signals.h), so that their end, too, saves and joins the workers.
// Leaves out: more than one window, drag and drop.
//
// Main thread only; returns when the window was closed.

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/vesk_ui/window/launch.h"

namespace vesk_ui::window {

tl::expected<void, launch::LaunchError> run_window(const launch::LaunchSpec& spec, const launch::LaunchArgs& args,
                                                   const std::vector<std::string>& argv);

}  // namespace vesk_ui::window
