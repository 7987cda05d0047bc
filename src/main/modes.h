#pragma once
// The diagnostic modes of the command line. Each runs to its end on the main thread, prints its findings to
// the console's output and its progress to its error stream, and answers the exit status or the error that
// ends the run.

#include "src/main/command_line.h"
#include "src/main/diagnostic_services.h"
#include "src/main/mode_outcome.h"

namespace zuno::main {

// Runs the mode; a LaunchMode is not a diagnostic mode and answers EXIT_OK at once.
ModeOutcome run_diagnostic_mode(const Mode& mode, const DiagnosticServices& services, Console console);

}  // namespace zuno::main
