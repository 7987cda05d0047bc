#pragma once
// The five probes of the command line: each checks, without a window, that one outside source still answers,
// prints what it learns, and says through its exit status whether real data came back. They build the back
// ends, image stores and media engine they need from the DiagnosticServices and drop them when they return;
// they touch no model, application object or stored file. Main thread only; every call blocks.

#include <string_view>

#include "src/main/diagnostic_services.h"
#include "src/main/mode_outcome.h"

namespace zuno::main {

// The trending feed, else a popular feed composed from six topic searches. 2 when no topic gave a video.
ModeOutcome run_probe_trending(const DiagnosticServices& services, Console console);

// Resolves a stream for the video (yt-dlp, else Invidious) and plays it through the media engine, counting
// distinct pictures. 3 when none came.
ModeOutcome run_probe_engine(std::string_view video_id, const DiagnosticServices& services, Console console);

// Search, video details and the first result's channel through yt-dlp. 2 for an empty search.
ModeOutcome run_probe_ytdlp(std::string_view query, const DiagnosticServices& services, Console console);

// Where the two back ends find creator avatars, and whether those images load and decode.
ModeOutcome run_probe_avatars(std::string_view query, const DiagnosticServices& services, Console console);

// Search, video details, related videos, the first result's channel and trending through the live back end.
// 2 when the search fails or finds nothing.
ModeOutcome run_probe_search(std::string_view query, const DiagnosticServices& services, Console console);

}  // namespace zuno::main
