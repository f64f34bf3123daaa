// Idempotent building blocks of the installation steps.
#include "tools/install/InstallSteps.h"

#include <cerrno>
#include <system_error>

#include "platform/core/Site.h"

#include "platform/core/WinError.h"

namespace vardel::install {

using namespace platform;

namespace {
// Used only for messages: any hive other than HKEY_CLASSES_ROOT is written as HKLM.
std::string Where(HKEY hive, std::string_view key) {
  return std::string(hive == HKEY_CLASSES_ROOT ? "HKCR\\" : "HKLM\\") + std::string(key);
}
}  // namespace

void InstallContext::Created(std::string_view what) {
  ++created;
  out << "created " << what << "\n";
}

// Returns false so a step can write return context.Failed(...).
bool InstallContext::Failed(std::string_view what) {
  err << "vardel-install: " << what << "\n";
  return false;
}

// Connects to computer's hive, creates or opens the key, and reports only when the disposition
// says the key is new. A rerun is therefore silent, and it does not change kept.
bool InstallContext::EnsureKey(HKEY hive, std::string_view key) {
  HKEY root = 0;
  LONG status = RegConnectRegistry(computer, hive, &root);
  if (status != static_cast<LONG>(ERROR_SUCCESS))
    return Failed("cannot open the registry of " + computer + ": " + std::string(Win32ErrorName(static_cast<DWORD>(status))));
  HKEY open = 0;
  DWORD disposition = 0;
  status = RegCreateKeyEx(root, key, KEY_ALL_ACCESS, &open, &disposition);
  // The hive handle is released before the status is checked, so it is closed on failure too.
  RegCloseKey(root);
  if (status != static_cast<LONG>(ERROR_SUCCESS))
    return Failed("cannot create " + Where(hive, key) + ": " + std::string(Win32ErrorName(static_cast<DWORD>(status))));
  RegCloseKey(open);
  if (disposition == REG_CREATED_NEW_KEY) Created("key " + Where(hive, key));
  return true;
}

bool InstallContext::EnsureValue(HKEY hive, std::string_view key, std::string_view name, DWORD type,
                                 std::string_view data) {
  // The key is ensured first, so a missing key is created and reported before its value.
  if (!EnsureKey(hive, key)) return false;
  HKEY root = 0;
  HKEY open = 0;
  LONG status = RegConnectRegistry(computer, hive, &root);
  // Connecting and opening are chained, so one status check reports a failure of either.
  if (status == static_cast<LONG>(ERROR_SUCCESS)) {
    status = RegOpenKeyEx(root, key, 0, KEY_ALL_ACCESS, &open);
    RegCloseKey(root);
  }
  if (status != static_cast<LONG>(ERROR_SUCCESS))
    return Failed("cannot open " + Where(hive, key) + ": " + std::string(Win32ErrorName(static_cast<DWORD>(status))));
  DWORD existingType = 0, size = 0;
  // Queries only the type and size, with no buffer. An existing value of any type or content is
  // therefore kept, which is what preserves values a user has set.
  status = RegQueryValueEx(open, name, &existingType, nullptr, &size);
  if (status == static_cast<LONG>(ERROR_SUCCESS)) {
    RegCloseKey(open);
    ++kept;
    return true;
  }
  // data is written byte for byte, so callers supply any terminating null or fixed-width encoding.
  status = RegSetValueEx(open, name, type, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  RegCloseKey(open);
  // An empty name is the key's default value, labelled (default).
  std::string label = Where(hive, key) + "\\" + (name.empty() ? std::string("(default)") : std::string(name));
  if (status != static_cast<LONG>(ERROR_SUCCESS))
    return Failed("cannot write " + label + ": " + std::string(Win32ErrorName(static_cast<DWORD>(status))));
  Created("value " + label);
  return true;
}

bool InstallContext::EnsureText(HKEY hive, std::string_view key, std::string_view name, std::string_view text) {
  std::string data(text);
  // The terminating null is stored too, so "abc" is written as 4 bytes.
  data.push_back('\0');
  return EnsureValue(hive, key, name, REG_SZ, data);
}

bool InstallContext::EnsureDword(HKEY hive, std::string_view key, std::string_view name, std::uint32_t number) {
  // Little-endian whatever the host: 0x01020304 becomes the bytes 04 03 02 01.
  const char bytes[4] = {static_cast<char>(number), static_cast<char>(number >> 8), static_cast<char>(number >> 16),
                         static_cast<char>(number >> 24)};
  return EnsureValue(hive, key, name, REG_DWORD, std::string_view(bytes, 4));
}

bool InstallContext::EnsureFolder(const std::filesystem::path& folder, unsigned mode) {
  std::error_code ec;
  // An existing folder is left with its mode and is not counted as kept.
  if (std::filesystem::is_directory(folder, ec)) return true;
  if (!platform::CreateFolders(folder, mode))
    return Failed("cannot create " + folder.string() + ": " + std::generic_category().message(errno));
  Created("folder " + folder.string());
  return true;
}

}  // namespace vardel::install
