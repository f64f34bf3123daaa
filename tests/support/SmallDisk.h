// A real full disk for tests: a tmpfs of a few pages, mounted in a mount namespace of a
// child process of its own, so that nothing outside that process ever sees it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace testing_support {

/// Runs body in a child process in which folder is a fresh tmpfs of `bytes` bytes.
/// Returns what body returned (empty: it found nothing wrong), or nullopt when the disk
/// cannot be made here, with the reason in *why (mounting needs root).
std::optional<std::string> RunOnSmallDisk(std::size_t bytes, const std::filesystem::path& folder,
                                          const std::function<std::string()>& body, std::string* why);

/// Fills the disk that holds folder with one file until a write is refused, then gives
/// back leaveFree bytes of it (whole pages). False when the disk never filled.
bool FillDisk(const std::filesystem::path& folder, std::size_t leaveFree = 0);

}  // namespace testing_support
