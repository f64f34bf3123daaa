// vardel-site log: write records into a computer's classic log, dump and describe logs
// and .evt/.evtx files, clear and back up logs.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/eventlog/EventLog.h"
#include "platform/eventlog/EvtFormat.h"
#include "platform/eventlog/LogTool.h"
#include "platform/evtx/EvtxTool.h"
#include "tools/site/Commands.h"

namespace vardel::site {
namespace {

// The log library takes the words as typed after "log".
int Forward(std::string_view verb, Invocation& call) {
  std::vector<std::string> words{std::string(verb)};
  for (const auto& [name, value] : call.options) {
    words.push_back(name);
    words.push_back(value);
  }
  words.insert(words.end(), call.args.begin(), call.args.end());
  // Options go after the positional words that name the computer and the log.
  if (!call.options.empty() && call.args.size() >= 2) {
    std::vector<std::string> ordered{std::string(verb), call.args[0], call.args[1]};
    for (const auto& [name, value] : call.options) {
      ordered.push_back(name);
      ordered.push_back(value);
    }
    ordered.insert(ordered.end(), call.args.begin() + 2, call.args.end());
    words = std::move(ordered);
  }
  return platform::RunLogCommand(words, call.out, call.err);
}

// A Vista-format log: an .evtx file, or the file given whatever its name when its first
// bytes say so, or a computer's log that has only its .evtx form.
bool IsVistaFormat(Invocation& call) {
  std::filesystem::path path;
  if (call.Has("--file")) {
    path = call.Option("--file");
  } else if (call.args.size() == 2) {
    auto classic = platform::EventLogFilePath(call.args[0], call.args[1]);
    auto vista = platform::evtx::EvtxLogPath(call.args[0], call.args[1]);
    std::error_code ec;
    return classic && vista && !std::filesystem::exists(*classic, ec) && std::filesystem::exists(*vista, ec);
  } else {
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::uint8_t head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return platform::DetectLogFormat(std::span(head, static_cast<std::size_t>(in.gcount()))) == platform::LogFormat::Evtx;
}

std::uint64_t Little(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

// What is wrong with a file given by --file before any reader sees it: not a log of
// either format, or shorter than its own header says. A file that holds nothing past
// its header cannot be read at all; one cut inside its records is read for what it
// still holds, with the warning.
struct FileCheck {
  std::string problem;  // empty: nothing wrong
  bool readable = true;
};

FileCheck CheckFile(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return {"cannot read " + path.string() + ": " + ec.message(), false};
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> head(4096);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  auto cut = [&](std::uint64_t header, std::uint64_t whole, const std::string& says) {
    if (size >= whole) return FileCheck{};
    return FileCheck{path.string() + " is cut short: " + std::to_string(size) + " bytes, " + says, size > header};
  };
  switch (platform::DetectLogFormat(head)) {
    case platform::LogFormat::Unknown:
      return {path.string() + " is neither a classic (.evt) nor a Vista-format (.evtx) log", false};
    case platform::LogFormat::Evt: {
      // The 48-byte header names where the records start and where the 40-byte
      // end-of-file record lies (a header left dirty may name an earlier end, never a later).
      if (size < 48) return cut(size + 1, 48, "less than its header");
      std::uint64_t end = std::max(Little(head, 16, 4), Little(head, 20, 4) + 40);
      return cut(48, end, "its header says its records and end-of-file record reach " + std::to_string(end));
    }
    case platform::LogFormat::Evtx: {
      // The 4096-byte file header block counts the 64 KiB chunks that follow it.
      if (size < 4096) return cut(size + 1, 4096, "less than its header");
      std::uint64_t chunks = Little(head, 42, 2);
      return cut(4096, 4096 + chunks * 65536,
                 "its header counts " + std::to_string(chunks) + " chunks of 65536 bytes");
    }
  }
  return {};
}

// Dump and info serve both formats; only the Vista form knows --xml.
int Either(std::string_view verb, Invocation& call) {
  if (call.Has("--file")) {
    FileCheck check = CheckFile(call.Option("--file"));
    if (!check.readable) return Fail(call, check.problem);
    if (!check.problem.empty()) call.err << "vardel-site: warning: " << check.problem << "\n";
  }
  if (!IsVistaFormat(call)) {
    if (call.Has("--xml")) call.options.erase(call.options.find("--xml"));
    return Forward(verb, call);
  }
  std::vector<std::string> words{std::string(verb)};
  words.insert(words.end(), call.args.begin(), call.args.end());
  for (const auto& [name, value] : call.options) {
    words.push_back(name);
    if (!value.empty()) words.push_back(value);
  }
  return platform::evtx::RunEvtxCommand(words, call.out, call.err);
}

int Write(Invocation& call) { return Forward("write", call); }
int Dump(Invocation& call) { return Either("dump", call); }
int Info(Invocation& call) { return Either("info", call); }
int Clear(Invocation& call) { return Forward("clear", call); }
int Backup(Invocation& call) { return Forward("backup", call); }

constexpr Command kCommands[] = {
    {"write", "COMPUTER LOG --source NAME [--type N] [--category N] [--event-id N] [--sid S-1-...] [STRING...]",
     "appends a record to the computer's classic log and prints its record number", "", 2, 1000, Write},
    {"dump", "(COMPUTER LOG | --file PATH) [--xml]",
     "prints each record of a log, .evt or .evtx file as one JSON line (told apart by their first bytes; "
     "--xml adds a Vista record's XML); damaged records as lines with \"error\"",
     "--xml", 0, 2, Dump},
    {"info", "(COMPUTER LOG | --file PATH)", "prints the record count, oldest record and the dirty, wrapped and full flags",
     "", 0, 2, Info},
    {"clear", "COMPUTER LOG [--backup PATH]", "empties a log, backing it up first when asked", "", 2, 2, Clear},
    {"backup", "COMPUTER LOG PATH", "writes a copy of a log to a new .evt file", "", 3, 3, Backup},
};
constexpr Topic kTopic{"log", "classic event logs of a computer and .evt files", kCommands};

}  // namespace

const Topic& LogTopic() { return kTopic; }

}  // namespace vardel::site
