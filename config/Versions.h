// Which Windows generation the local computer runs, as the programs ask it.
#pragma once

namespace vardel {

/// The major version the system reports for itself is at least 5.
bool IsWin2000OrLater();
/// The major version the system reports for itself is at least 6.
bool IsVistaOrLater();

}  // namespace vardel
