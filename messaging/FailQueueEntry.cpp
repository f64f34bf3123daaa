/*
 * Turns fail-queue entries into text and back, and moves them to and from disk.
 * FormatFailQueueEntry writes the line fields through AppendLineField and the message through
 * AppendData, both escaping with the DLE byte. ParseFailQueueEntry walks the same layout with
 * LineReader, which undoes the escapes through Unquote. WriteFailQueueFile stores a formatted
 * entry under a name built from NextJobNumber and the local time, and ReadFailQueueFile parses one
 * back; both report failures through platform::SetLastError.
 */
#include "messaging/FailQueueEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/WinError.h"
#include "platform/registry/Registry.h"

namespace fs = std::filesystem;

namespace vardel {

namespace {

constexpr char kQuote = '\x10';
constexpr std::string_view kOpen = "{//";
constexpr std::string_view kClose = "//}";
constexpr const char* kSettingsKey = "SOFTWARE\\QuillonSoft\\Vardel";

// A DLE is doubled, and CR and LF become DLE r and DLE n. The field therefore never spans lines,
// which keeps the reader's one-line rule, and it then ends with CR LF.
void AppendLineField(std::string& out, std::string_view field) {
  for (char c : field) {
    if (c == kQuote) {
      out += kQuote;
      out += kQuote;
    } else if (c == '\r') {
      out += kQuote;
      out += 'r';
    } else if (c == '\n') {
      out += kQuote;
      out += 'n';
    } else {
      out += c;
    }
  }
  out += "\r\n";
}

void AppendData(std::string& out, std::string_view data) {
  out += kOpen;
  for (std::size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    // The markers stand right before and after the data, so they count as neighbours.
    char next = i + 1 < data.size() ? data[i + 1] : '/';
    char previous = i > 0 ? data[i - 1] : '/';
    if (c == kQuote) {
      out += kQuote;
      out += kQuote;
    } else if (c == '\r' && next != '\n') {
      out += kQuote;
      out += 'r';
    } else if ((c == '{' && next == '/') || (c == '}' && previous == '/')) {
      out += kQuote;
      out += c;
    } else {
      out += c;
    }
  }
  out += kClose;
  out += "\r\n";
}

std::optional<std::string> Unquote(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kQuote) {
      plain += text[i];
      continue;
    }
    // A DLE as the last byte, or a DLE followed by anything but DLE, r, n, { or }, makes the whole
    // text unreadable.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case kQuote: plain += kQuote; break;
      case 'r': plain += '\r'; break;
      case 'n': plain += '\n'; break;
      case '{': plain += '{'; break;
      case '}': plain += '}'; break;
      default: return std::nullopt;
    }
  }
  return plain;
}

// Lines end with CR LF or a lone CR; a lone LF stays inside its line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // Returns the text up to the next CR, then moves past that CR and one LF after it. With no CR
  // left it returns nullopt, so a last line without its line end is not read.
  std::optional<std::string_view> Raw() {
    std::size_t cr = text_.find('\r', pos_);
    if (cr == std::string_view::npos) return std::nullopt;
    std::string_view line = text_.substr(pos_, cr - pos_);
    pos_ = cr + 1;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    return line;
  }
  std::optional<std::string> Field() {
    auto line = Raw();
    if (!line) return std::nullopt;
    return Unquote(*line);
  }
  // The whole line must be a decimal int32, and a leading minus is accepted. An empty line, any
  // other character or a value out of range gives nullopt.
  std::optional<std::int32_t> Number() {
    auto line = Raw();
    if (!line || line->empty()) return std::nullopt;
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(line->data(), line->data() + line->size(), value);
    if (error != std::errc() || end != line->data() + line->size()) return std::nullopt;
    return value;
  }
  // The opening marker must stand exactly at the reader's position, and the data runs to the first
  // closing marker. The line end must then follow the closing marker at once.
  std::optional<std::string> Data() {
    if (text_.substr(pos_, kOpen.size()) != kOpen) return std::nullopt;
    std::size_t start = pos_ + kOpen.size();
    std::size_t close = text_.find(kClose, start);
    if (close == std::string_view::npos) return std::nullopt;
    auto data = Unquote(text_.substr(start, close - start));
    pos_ = close + kClose.size();
    auto rest = Raw();  // the line end after the closing marker
    if (!rest || !rest->empty()) return std::nullopt;
    return data;
  }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Keeps only the last two digits: 8 gives 08 and 123 gives 23.
std::string TwoDigits(int value) {
  char digits[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10), 0};
  return digits;
}

// The month is tm_mon + 1 and the year is tm_year (years since 1900) modulo 100. So job 4711000002
// at 21:05:09 on 24 August 2008 gives 4711000002_08-24-08_21-05-09.qe.
std::string EntryName(std::uint64_t job, const std::tm& now) {
  return std::to_string(job) + "_" + TwoDigits(now.tm_mon + 1) + "-" + TwoDigits(now.tm_mday) + "-" +
         TwoDigits(now.tm_year % 100) + "_" + TwoDigits(now.tm_hour) + "-" + TwoDigits(now.tm_min) +
         "-" + TwoDigits(now.tm_sec) + ".qe";
}

// Numbers unique within this process; the process id keeps the configuration program's
// and the notification engine's entries apart.
std::uint64_t NextJobNumber() {
  // Process 4711 gets 4711000000, then 4711000001, and so on. After a million calls the low part
  // starts again at zero, and WriteFailQueueFile's link loop moves on when such a name already
  // exists.
  static std::atomic<std::uint64_t> counter{0};
  return static_cast<std::uint64_t>(::getpid()) * 1000000u + counter.fetch_add(1) % 1000000u;
}

// Repeats after partial writes and after EINTR; any other write error returns false with errno
// set.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Sets LastError from an errno value and returns nullopt, so callers that return an optional can
// return its result directly.
std::nullopt_t Fail(int err) {
  platform::SetLastError(platform::Win32FromErrno(err));
  return std::nullopt;
}

}  // namespace

std::string FormatFailQueueEntry(const FailQueueEntry& entry) {
  std::string out = std::to_string(entry.kind) + "\r\n";
  switch (entry.kind) {
    case kSendPopup:
      AppendLineField(out, entry.to);
      break;
    case kSendSmtp:
      AppendLineField(out, entry.to);
      AppendLineField(out, entry.from);
      AppendLineField(out, entry.server);
      out += std::to_string(entry.port) + "\r\n";
      break;
    // Every kind other than pop-up and mail is written with a host and a port.
    default:
      AppendLineField(out, entry.host);
      out += std::to_string(entry.port) + "\r\n";
      break;
  }
  AppendData(out, entry.data);
  AppendLineField(out, entry.queueTag);
  return out;
}

bool ParseFailQueueEntry(std::string_view text, FailQueueEntry* entry) {
  LineReader reader(text);
  // Fields are gathered in a local entry, so *entry keeps its old value whenever false is
  // returned.
  FailQueueEntry parsed;
  auto kind = reader.Number();
  if (!kind) return false;
  parsed.kind = *kind;
  std::optional<std::string> to, from, server, host, data, tag;
  // Starts at 0, so a pop-up, which has no port line, gets port 0. The fields a kind does not use
  // stay empty.
  std::optional<std::int32_t> port = 0;
  switch (parsed.kind) {
    case kSendPopup:
      if (!(to = reader.Field())) return false;
      break;
    case kSendSmtp:
      if (!(to = reader.Field()) || !(from = reader.Field()) || !(server = reader.Field()) ||
          !(port = reader.Number())) {
        return false;
      }
      break;
    case kSendSyslog:
      if (!(host = reader.Field()) || !(port = reader.Number())) return false;
      break;
    default:
      return false;
  }
  // Nothing may follow the queue tag's line; any bytes after it make the entry unreadable.
  if (!(data = reader.Data()) || !(tag = reader.Field()) || !reader.AtEnd()) return false;
  parsed.to = to.value_or("");
  parsed.from = from.value_or("");
  parsed.server = server.value_or("");
  parsed.host = host.value_or("");
  parsed.port = *port;
  parsed.data = std::move(*data);
  parsed.queueTag = std::move(*tag);
  *entry = std::move(parsed);
  return true;
}

bool ReadFailQueueFile(const fs::path& path, FailQueueEntry* entry) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // When opening fails without setting errno, ENOENT is reported.
    platform::SetLastError(platform::Win32FromErrno(errno ? errno : ENOENT));
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    platform::SetLastError(platform::ERROR_READ_FAULT);
    return false;
  }
  if (!ParseFailQueueEntry(text, entry)) {
    platform::SetLastError(platform::ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

std::optional<fs::path> FailQueueFolder() {
  platform::HKEY key = 0;
  if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, kSettingsKey, 0, platform::KEY_READ, &key) != 0) {
    return std::nullopt;
  }
  std::uint8_t buffer[1024] = {};
  // The call is offered one byte less than the buffer, so the text always keeps a terminating
  // zero. Any trailing zeros the stored value carries are stripped below.
  platform::DWORD size = sizeof buffer - 1;
  platform::DWORD type = 0;
  auto status = platform::RegQueryValueEx(key, "InstallPath", &type, buffer, &size);
  platform::RegCloseKey(key);
  if (status != 0 || (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ)) return std::nullopt;
  std::string installPath(reinterpret_cast<const char*>(buffer), size);
  while (!installPath.empty() && installPath.back() == '\0') installPath.pop_back();
  if (installPath.empty()) return std::nullopt;
  auto folder = platform::MapWindowsPath(installPath);
  if (!folder) return std::nullopt;
  return *folder / "FailQueue";
}

std::optional<fs::path> WriteFailQueueFile(const fs::path& folder, const FailQueueEntry& entry) {
  // An existing folder is fine; any other mkdir failure ends the write.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Fail(errno);

  std::uint64_t job = NextJobNumber();
  fs::path temporary = folder / (".qe-" + std::to_string(job) + ".tmp");
  // O_EXCL refuses a leftover temporary file of the same name, and the leading dot keeps it out of
  // ListFailQueueFiles.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(errno);
  bool written = WriteAll(fd, FormatFailQueueEntry(entry)) && ::fsync(fd) == 0;
  // errno is saved before close, which may change it.
  int writeError = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temporary.c_str());
    return Fail(writeError);
  }

  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  for (;;) {
    fs::path target = folder / EntryName(job, local);
    // link never replaces an existing name. An entry already there fails with EEXIST, and another
    // job number is tried with the same time stamp.
    if (::link(temporary.c_str(), target.c_str()) == 0) {
      ::unlink(temporary.c_str());
      // The entry's name is only as durable as the folder that holds it.
      int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      bool synced = directory >= 0 && ::fsync(directory) == 0;
      int syncError = errno;
      if (directory >= 0) ::close(directory);
      if (!synced) {
        ::unlink(target.c_str());
        return Fail(syncError);
      }
      return target;
    }
    if (errno != EEXIST) {
      int err = errno;
      ::unlink(temporary.c_str());
      return Fail(err);
    }
    job = NextJobNumber();
  }
}

std::string DescribeFailQueueEntry(const FailQueueEntry& entry) {
  switch (entry.kind) {
    case kSendSmtp: {
      std::string text = "an e-mail to " + entry.to + " through " + entry.server + " port " + std::to_string(entry.port);
      // The subject says which alarm it was.
      for (std::size_t at = 0; at < entry.data.size();) {
        // Header lines are read up to the first empty line or the end of the data. A Subject line
        // is shown cut to 200 bytes; without one the text ends at the port.
        std::size_t end = entry.data.find("\r\n", at);
        std::string_view line = std::string_view(entry.data).substr(at, end == std::string::npos ? end : end - at);
        if (line.empty()) break;
        if (line.starts_with("Subject: ")) {
          text += " (" + std::string(line.substr(0, 200)) + ")";
          break;
        }
        if (end == std::string::npos) break;
        at = end + 2;
      }
      return text;
    }
    case kSendSyslog:
      return "a syslog message to " + entry.host + " port " + std::to_string(entry.port);
    default:
      return "a network pop-up to " + entry.to;
  }
}

std::vector<fs::path> ListFailQueueFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // An error while opening or advancing the listing ends it quietly and returns the files found so
  // far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Skips names that start with a dot, the temporary files among them, and names that do not end
    // in .qe.
    if (name.starts_with(".") || !name.ends_with(".qe")) continue;
    if (!it->is_regular_file(ec)) continue;
    files.push_back(it->path());
  }
  return files;
}

}  // namespace vardel
