// The configuration program's start: one instance, the first-run set-up, the database,
// the main window filled behind the start-up window, then the main window shown.
#pragma once

#include <chrono>
#include <memory>

#include "admin/frmVDMain.h"

namespace vardel {

struct StartOptions {
  /// The pauses that keep the start-up window readable; tests shorten them.
  std::chrono::milliseconds firstRunPause{400};
  std::chrono::milliseconds stepPause{500};
};

/// Runs the start sequence and returns the shown main window, or null when another
/// instance of the program already runs (nothing is shown then).
std::unique_ptr<frmVDMain> Main(const StartOptions& options = {});

}  // namespace vardel
