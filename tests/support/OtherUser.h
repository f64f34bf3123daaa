// Work done by a second local user of the site's group, as on a shared computer where
// the site's group has members besides the service's user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace testing_support {

/// uid 65534 ("nobody"): a user of this machine that is not the site's.
inline constexpr uid_t kOtherUser = 65534;
/// The exit status of a child that could not become kOtherUser.
inline constexpr int kCannotBecomeOtherUser = 126;

/// Runs work in a forked child as kOtherUser, whose one group is that of the folder
/// site; the group may enter that folder, as it may an installed site's. Returns the
/// exit status of the child (work's result, or kCannotBecomeOtherUser), or -1 when it
/// did not end within timeout and was killed. Needs root.
int RunAsOtherUser(const std::filesystem::path& site, const std::function<int()>& work,
                   std::chrono::seconds timeout = std::chrono::seconds(30));

}  // namespace testing_support
