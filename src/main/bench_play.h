#pragma once
// The playback benchmark of the command line ("--bench-play URL"): the application on the watch page (opened
// from the home page, so that going back leaves it) playing URL through the decoding engine and the video player
// in the real window. After a warm-up second of playback it measures ten seconds of video and prints one line: the
// seconds of video played, the processor seconds the whole process used meanwhile (getrusage) and their ratio, the
// pictures shown and those dropped (too late for the sink, or replaced before the player took them), and the size of
// the pictures the engine delivered. The process goes on playing afterwards (the driver pauses it and leaves the page
// with the keyboard, as a user would); whoever started it ends it. Main thread only.

#include <functional>

namespace zuno::app {
class ZunoApp;
}

namespace zuno::main {

// An observer for ZunoApp::set_frame_observer that measures and prints as described above.
std::function<void(const app::ZunoApp&)> playback_meter();

}  // namespace zuno::main
