// Names for the cases of parameterised tests, so that CTest lists each case by what it
// reads or checks rather than by the bytes of its parameter.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

/// A test name made of text (a file name, a case's description): its letters and digits
/// kept, every other run of characters one underscore ("evtx/Security.evtx" gives
/// "evtx_Security_evtx").
std::string CaseName(std::string_view text);

}  // namespace testing_support
