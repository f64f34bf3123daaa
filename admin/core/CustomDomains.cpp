// The custom domains file.
#include "admin/core/CustomDomains.h"

#include <system_error>

#include "admin/core/modMain.h"
#include "platform/core/FileAside.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"

namespace vardel {

namespace {
// [General] holds only the count. The mappings themselves are in [Computers], under the keys that
// ComputerKey builds from 1 upwards.
constexpr char kGeneral[] = "General";
constexpr char kComputers[] = "Computers";
constexpr char kNumComputers[] = "NumComputers";

std::string ComputerKey(std::int32_t n) { return "Computer" + std::to_string(n); }
}  // namespace

// For example, "PC1|LAB|x" gives computer "PC1", domain "LAB" and separated true. "PC1|" gives an
// empty domain but is still separated. "PC1" gives computer "PC1", an empty domain and separated
// false.
CustomDomainMapping SplitMapping(std::string_view value) {
  CustomDomainMapping mapping;
  const std::size_t bar = value.find(kMappingSeparator);
  if (bar == std::string_view::npos) {
    mapping.computer = std::string(value);
    return mapping;
  }
  mapping.separated = true;
  mapping.computer = std::string(value.substr(0, bar));
  std::string_view rest = value.substr(bar + 1);
  // When no second separator exists, find returns npos and substr takes the rest of the text to
  // its end.
  mapping.domain = std::string(rest.substr(0, rest.find(kMappingSeparator)));
  return mapping;
}

// The checks run in a fixed order and the first one that fails supplies the text. An empty name is
// reported before a separator, and a separator before an invalid computer name.
std::string MappingProblem(std::string_view computer, std::string_view domain) {
  if (computer.empty() || domain.empty())
    return "Enter both a computer name or IP address and a custom domain name to create a mapping.";
  if (computer.find(kMappingSeparator) != std::string_view::npos ||
      domain.find(kMappingSeparator) != std::string_view::npos)
    return "Computer and custom domain names cannot contain the character \"|\".";
  // The computers of a custom domain are read as the site's computers.
  if (!platform::IsNamedComputer(computer)) return platform::InvalidComputerNameText(computer);
  return {};
}

std::filesystem::path CustomDomainsPath() { return ProgramFolder() / "cdomain.ini"; }

CustomDomainsFile::CustomDomainsFile() : CustomDomainsFile(CustomDomainsPath()) {}

CustomDomainsFile::CustomDomainsFile(const std::filesystem::path& path) { file_.INIFileName = path.string(); }

// A file that exists with size zero, or one whose size cannot be read (ec set), goes to
// CreateINIFile just as a missing file does.
bool CustomDomainsFile::EnsureExists() {
  std::error_code ec;
  const auto path = file_.ResolvedPath();
  if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec) return true;
  return file_.CreateINIFile() && file_.WriteString(kGeneral, kNumComputers, "0");
}

// count starts at 0, so 0 is what comes back when GetIntValue does not set it.
std::int32_t CustomDomainsFile::Count() {
  std::int32_t count = 0;
  file_.GetIntValue(kGeneral, kNumComputers, count);
  return count;
}

std::vector<CustomDomainMapping> CustomDomainsFile::ReadEntries() {
  std::vector<CustomDomainMapping> entries;
  const std::int32_t count = Count();
  // A count of zero or less yields no entries. Keys that cannot be read are skipped rather than
  // kept as gaps. For example, a count of 3 with Computer2 missing gives two entries.
  for (std::int32_t n = 1; n <= count; ++n) {
    std::string value;
    if (file_.GetStringValue(kComputers, ComputerKey(n), value)) entries.push_back(SplitMapping(value));
  }
  return entries;
}

bool CustomDomainsFile::Save(const std::vector<CustomDomainMapping>& mappings) {
  // Cleared first, so LastError only ever describes the latest Save.
  lastError_.clear();
  // Every mapping is checked before any file is touched, so a refused mapping leaves the file
  // exactly as it was.
  for (const auto& m : mappings) {
    if (m.computer.find(kMappingSeparator) != std::string::npos ||
        m.domain.find(kMappingSeparator) != std::string::npos) {
      lastError_ = "The mapping of " + m.computer + " to " + m.domain +
                   " cannot be saved: names cannot contain the character \"|\".";
      return false;
    }
  }
  // The new file is made from a copy of the old one (its other sections and the keys
  // above the count stay, as the profile functions keep them) beside it, and replaces it
  // in one rename: a write that fails part-way leaves the old mappings whole.
  const std::filesystem::path target = file_.ResolvedPath();
  const std::filesystem::path aside = platform::AsidePath(target);
  const std::string cannotWrite = "The custom domains file " + file_.INIFileName + " cannot be written.";
  platform::DiscardFileAside(target);
  std::error_code ec;
  // When target does not exist no copy is made, and the writes go to the aside path alone. A
  // failing copy ends the save with the target untouched.
  if (std::filesystem::exists(target, ec) &&
      !std::filesystem::copy_file(target, aside, std::filesystem::copy_options::overwrite_existing, ec)) {
    platform::DiscardFileAside(target);
    lastError_ = cannotWrite;
    return false;
  }
  PrivateProfile copy;
  copy.INIFileName = aside.string();
  // n numbers the mappings without gaps. Two mappings become Computer1 and Computer2 with
  // NumComputers "2", and an empty list writes only NumComputers "0".
  std::int32_t n = 0;
  bool written = true;
  for (const auto& m : mappings) {
    ++n;
    // Because of the && short-circuit, no further write is attempted once one has failed.
    written = written && copy.WriteString(kComputers, ComputerKey(n),
                                           platform::ToUpperAscii(m.computer) + kMappingSeparator +
                                               platform::ToUpperAscii(m.domain));
  }
  written = written && copy.WriteString(kGeneral, kNumComputers, std::to_string(n));
  if (!written) {
    platform::DiscardFileAside(target);
    lastError_ = cannotWrite;
    return false;
  }
  // The aside copy replaces the target only at this point, and only when every write has
  // succeeded. The commit's error name is appended to the message.
  if (const platform::DWORD error = platform::CommitFileAside(target); error != platform::ERROR_SUCCESS) {
    lastError_ = cannotWrite + "  (" + std::string(platform::Win32ErrorName(error)) + ")";
    return false;
  }
  return true;
}

std::vector<std::string> CustomDomainEntries() {
  CustomDomainsFile file;
  file.EnsureExists();
  std::vector<std::string> entries;
  for (const auto& m : file.ReadEntries()) {
    // Entries without a separator have no domain part and add nothing to the list.
    if (!m.separated) continue;
    std::string entry = std::string(kCustomPrefix) + platform::ToUpperAscii(m.domain);
    bool known = false;
    // The duplicate check compares without case. Mappings "A|lab" and "B|LAB" therefore give the
    // single entry "CUSTOM: LAB", placed where the first of them stands.
    for (const auto& e : entries) known = known || platform::EqualsNoCase(e, entry);
    if (!known) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> CustomDomainComputers(std::string_view domainText) {
  std::string name(domainText);
  // Every occurrence is removed, wherever it appears, not only a leading one. "CUSTOM: LAB"
  // becomes "LAB".
  for (std::size_t at; (at = name.find(kCustomPrefix)) != std::string::npos;) name.erase(at, kCustomPrefix.size());
  CustomDomainsFile file;
  file.EnsureExists();
  std::vector<std::string> computers;
  for (const auto& m : file.ReadEntries())
    if (m.separated && platform::EqualsNoCase(m.domain, name)) computers.push_back(platform::ToUpperAscii(m.computer));
  return computers;
}

}  // namespace vardel
