// Running a call where no file can be opened: tests of what a program says when it has
// used up its file descriptors.
#pragma once

#include <functional>

namespace testing_support {

/// Runs call in a child process whose open-file limit is its lowest free descriptor, so
/// that the call can open no file; true when it returned true there.
bool WithoutFreeFileDescriptors(const std::function<bool()>& call);

}  // namespace testing_support
