// Named mutexes as flock'ed lock files under run/mutex/.
#include "platform/mutex/Mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Names become file names under run/mutex, so a leading dot (which covers . and ..), path
// separators and NUL are refused, and the length is capped at 200.
bool ValidObjectName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return name.size() <= 200;
}

// The prefix is matched without regard to case and removed once, so Global\X and Local\X both
// become X and share one file.
std::string_view StripNamespace(std::string_view name) {
  if (StartsWithNoCase(name, "Global\\")) name.remove_prefix(7);
  else if (StartsWithNoCase(name, "Local\\")) name.remove_prefix(6);
  return name;
}

// fchmod repeats the mode because umask can narrow it at creation and an existing file would keep
// its old bits; 0660 lets the owning group open the same lock.
int OpenLockFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  if (fd >= 0) ::fchmod(fd, 0660);
  return fd;
}

// The state of one mutex inside this process, shared by all its handles.
class MutexState {
 public:
  // Both descriptors are owned and closed by the destructor; -1 in both marks an unnamed mutex
  // that never touches files.
  MutexState(std::string name, int lockFd, int presenceFd)
      : name_(std::move(name)), lockFd_(lockFd), presenceFd_(presenceFd) {}
  ~MutexState() {
    if (lockFd_ >= 0) {
      // Closing the last handle of an owned mutex destroys it here; it is not
      // abandoned, so the next process starts with a clean mark.
      if (count_ > 0 && ownsFileLock_) ClearOwnerMark();
      ::close(lockFd_);
    }
    if (presenceFd_ >= 0) ::close(presenceFd_);
  }
  MutexState(const MutexState&) = delete;
  MutexState& operator=(const MutexState&) = delete;

  const std::string& name() const { return name_; }

  // Works in two stages: the in-process owner_ slot is claimed under mutex_, then for a named
  // mutex the file lock is polled without holding mutex_, so other threads can still time out.
  // Returns WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT, or WAIT_FAILED with LastError set.
  DWORD Wait(DWORD milliseconds) {
    const auto me = std::this_thread::get_id();
    const bool forever = milliseconds == INFINITE;
    // The deadline is computed once, so the in-process wait and the file-lock polling share one
    // time budget.
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    std::unique_lock lock(mutex_);
    // The owning thread re-enters by counting; each ReleaseMutex then takes one level off.
    if (owner_ == me && count_ > 0) {
      ++count_;
      return WAIT_OBJECT_0;
    }
    auto isFree = [&] { return owner_ == std::thread::id(); };
    if (forever) {
      changed_.wait(lock, isFree);
    } else if (!changed_.wait_until(lock, deadline, isFree)) {
      return WAIT_TIMEOUT;
    }
    // count_ stays 0 while only reserved, so Release from this thread is refused until the file
    // lock is held.
    owner_ = me;  // reserved inside this process while the file lock is sought
    count_ = 0;
    lock.unlock();

    bool abandoned = false;
    if (lockFd_ >= 0) {
      auto pause = std::chrono::milliseconds(1);
      for (;;) {
        // Polling with LOCK_NB instead of a blocking flock lets the deadline end the wait.
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
          DWORD error = Win32FromErrno(errno);
          Unreserve();
          SetLastError(error);
          return WAIT_FAILED;
        }
        if (!forever && Clock::now() >= deadline) {
          Unreserve();
          return WAIT_TIMEOUT;
        }
        // Sleeps 1, 2, 4, 8 and then 16 ms between tries, since doubling stops once the pause
        // reaches 10 ms; a timed wait never sleeps past its deadline.
        if (forever) std::this_thread::sleep_for(pause);
        else std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
        if (pause < std::chrono::milliseconds(10)) pause *= 2;
      }
      // The mark is read before it is overwritten; a pid left by a holder that died makes this
      // acquisition abandoned.
      abandoned = ReadOwnerMark() != 0;
      WriteOwnerMark();
    }
    lock.lock();
    // Recorded so the destructor knows whether the mark must be cleared when the last handle goes.
    ownsFileLock_ = lockFd_ >= 0;
    count_ = 1;
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
  }

  bool Release() {
    std::unique_lock lock(mutex_);
    // Only the thread whose Wait completed may release; a thread that has merely reserved, with
    // count_ 0, is refused too.
    if (owner_ != std::this_thread::get_id() || count_ == 0) {
      SetLastError(ERROR_NOT_OWNER);
      return false;
    }
    if (--count_ > 0) return true;
    if (lockFd_ >= 0) {
      // The mark is cleared before unlocking, so the next process to lock finds an empty file and
      // reports a normal wait.
      ClearOwnerMark();
      ::flock(lockFd_, LOCK_UN);
    }
    ownsFileLock_ = false;
    owner_ = std::thread::id();
    // Wakes one in-process waiter; other processes see the freed flock on their next poll.
    changed_.notify_one();
    return true;
  }

 private:
  // Gives back a reservation whose file lock was not obtained and wakes the next in-process
  // waiter.
  void Unreserve() {
    std::lock_guard lock(mutex_);
    owner_ = std::thread::id();
    changed_.notify_one();
  }

  // The holder's pid stays in the file while it holds the lock; finding one on
  // acquiring means the previous holder died holding it.
  long ReadOwnerMark() {
    // At most 31 bytes are read, so the buffer stays terminated; an empty file or a failed read
    // means no mark.
    char text[32] = {};
    ssize_t n = ::pread(lockFd_, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    return std::strtol(text, nullptr, 10);
  }
  // Truncates first, so a shorter pid never leaves trailing digits of a longer one.
  void WriteOwnerMark() {
    std::string text = std::to_string(::getpid());
    if (::ftruncate(lockFd_, 0) == 0) (void)!::pwrite(lockFd_, text.data(), text.size(), 0);
  }
  void ClearOwnerMark() { (void)!::ftruncate(lockFd_, 0); }

  std::string name_;
  int lockFd_;
  int presenceFd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id owner_;
  unsigned count_ = 0;
  bool ownsFileLock_ = false;
};

class MutexObject : public KernelObject {
 public:
  explicit MutexObject(std::shared_ptr<MutexState> state) : state_(std::move(state)) {}
  DWORD Wait(DWORD milliseconds) override { return state_->Wait(milliseconds); }
  bool Release() { return state_->Release(); }

 private:
  std::shared_ptr<MutexState> state_;
};

struct Registry {
  std::mutex lock;
  // weak_ptr lets a name's state die with its last handle; an expired entry is simply replaced by
  // the next Acquire.
  std::map<std::string, std::weak_ptr<MutexState>> byName;
};

// Function-local static, built on first use.
Registry& Named() {
  static Registry registry;
  return registry;
}

enum class Open { Create, Existing };

// Finds or makes the process's state for name; existed tells whether any process had
// a handle to it before.
std::shared_ptr<MutexState> Acquire(std::string_view rawName, Open mode, bool* existed) {
  // The key keeps the caller's case once the prefix is dropped.
  std::string_view name = StripNamespace(rawName);
  if (!ValidObjectName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  auto& registry = Named();
  std::lock_guard guard(registry.lock);
  std::string key(name);
  // Another handle in this process already shares the state, so existed is reported without
  // touching files.
  if (auto it = registry.byName.find(key); it != registry.byName.end()) {
    if (auto state = it->second.lock()) {
      *existed = true;
      return state;
    }
  }
  fs::path folder = RunPath("mutex");
  fs::path presenceFolder = folder / ".open";
  std::error_code ec;
  fs::create_directories(presenceFolder, ec);
  ::chmod(presenceFolder.c_str(), 0770);

  // Every process with a handle holds a shared lock on the presence file; an
  // exclusive try that fails tells that the mutex exists elsewhere.
  int presenceFd = OpenLockFile(presenceFolder / key);
  // Trouble creating the folders shows up here, when the presence file cannot be opened.
  if (presenceFd < 0) {
    SetLastError(Win32FromErrno(errno));
    return nullptr;
  }
  bool elsewhere = false;
  // Winning the exclusive lock proves no other process holds the shared one; it is then turned
  // into a shared lock below.
  if (::flock(presenceFd, LOCK_EX | LOCK_NB) != 0) elsewhere = true;
  if (!elsewhere && mode == Open::Existing) {
    ::close(presenceFd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  ::flock(presenceFd, LOCK_SH);
  // The owner lock uses a file apart from the presence file, so holding a handle and owning the
  // mutex never contend for one lock.
  int lockFd = OpenLockFile(folder / key);
  if (lockFd < 0) {
    DWORD error = Win32FromErrno(errno);
    ::close(presenceFd);
    SetLastError(error);
    return nullptr;
  }
  auto state = std::make_shared<MutexState>(key, lockFd, presenceFd);
  registry.byName[key] = state;
  *existed = elsewhere;
  return state;
}

}  // namespace

HANDLE CreateMutex(bool initialOwner, std::string_view name) {
  std::shared_ptr<MutexState> state;
  bool existed = false;
  if (name.empty()) {
    // An unnamed mutex gets a state with no files and no registry entry, so no other call can find
    // it by name.
    state = std::make_shared<MutexState>(std::string(), -1, -1);
  } else {
    state = Acquire(name, Open::Create, &existed);
    if (!state) return 0;
  }
  // initialOwner is honoured only for a mutex nobody had open; an abandoned result still counts as
  // owned.
  if (initialOwner && !existed) {
    DWORD result = state->Wait(INFINITE);
    if (result == WAIT_FAILED) return 0;
  }
  HANDLE handle = AddHandle(std::make_shared<MutexObject>(state));
  // LastError is set on success too; ERROR_ALREADY_EXISTS tells the caller it joined an existing
  // mutex.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenMutex(std::string_view name) {
  bool existed = false;
  auto state = Acquire(name, Open::Existing, &existed);
  if (!state) return 0;
  return AddHandle(std::make_shared<MutexObject>(state));
}

bool ReleaseMutex(HANDLE mutex) {
  // A handle that is unknown or not a mutex gives null here.
  auto object = FindHandleAs<MutexObject>(mutex);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return object->Release();
}

// Kept apart from mutex names: claims live under .instance and names are lowercased, so the test
// ignores case.
bool PrevInstance(std::string_view programName) {
  static std::mutex guard;
  static std::map<std::string, int> claims;
  std::lock_guard lock(guard);
  std::string key = ToLowerAscii(programName);
  if (!ValidObjectName(key)) return false;
  // A name this process already claimed is not a previous instance.
  if (claims.count(key)) return false;
  fs::path folder = RunPath("mutex") / ".instance";
  std::error_code ec;
  fs::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0770);
  int fd = OpenLockFile(folder / key);
  if (fd < 0) return false;
  // Another process holds the lock, so it is still running.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return true;
  }
  // Held open, and so locked, until the process ends.
  claims.emplace(key, fd);
  return false;
}

}  // namespace platform
