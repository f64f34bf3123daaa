/*
 * Resolves a computer's log name to its .evtx path and runs the "evtx dump" and "evtx info" verbs.
 * RunEvtxCommand parses the arguments, takes the file from --file or from EvtxLogPath, opens it as
 * an EvtxStream and checks it with an EvtxReader. It then hands the reader to DumpLogXml, DumpLog
 * or LogInfoJson, and reports a failed flush as a failure. Exit codes are 0 for success, 1 for a
 * failure and 2 for a usage error.
 */
#include "platform/evtx/EvtxTool.h"

#include <vector>

#include "platform/core/Site.h"
#include "platform/core/WinError.h"
#include "platform/evtx/EvtxFile.h"
#include "platform/evtx/EvtxReader.h"
#include "platform/evtx/LogDump.h"

namespace platform::evtx {

std::optional<std::filesystem::path> EvtxLogPath(std::string_view computer, std::string_view logName) {
  auto folder = FindComputer(computer);
  // A log name is one file name: separators would lead out of the logs folder.
  if (!folder || !IsValidLogName(logName)) return std::nullopt;
  return FindPathNoCase(*folder, "logs/" + std::string(logName) + ".evtx");
}

int RunEvtxCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto usage = [&] {
    err << "usage: evtx dump (COMPUTER LOG | --file PATH) [--xml | --xml-only]\n"
           "       evtx info (COMPUTER LOG | --file PATH)\n";
    return 2;
  };
  // args[0] is the verb; anything else, or no arguments at all, is a usage error.
  if (args.empty() || (args[0] != "dump" && args[0] != "info")) return usage();
  const bool dump = args[0] == "dump";
  bool withXml = false;
  bool xmlOnly = false;
  std::vector<std::string> words;
  std::filesystem::path path;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // --xml and --xml-only count only for dump; for info they fall through to the "--" branch and
    // give usage. A trailing --file with no path does the same. A later --file replaces an earlier
    // one.
    if (args[i] == "--xml" && dump) {
      withXml = true;
    } else if (args[i] == "--xml-only" && dump) {
      xmlOnly = true;
    } else if (args[i] == "--file" && i + 1 < args.size()) {
      path = args[++i];
    } else if (args[i].rfind("--", 0) == 0) {
      return usage();
    } else {
      words.push_back(args[i]);
    }
  }
  // Exactly one source is needed: no --file and not exactly two words, or --file together with any
  // word, is refused. The two XML flags are also exclusive. Example: "dump --file a.evtx x" has a
  // path and one word, so it is refused.
  if (path.empty() == (words.size() != 2) || (!path.empty() && !words.empty()) || (withXml && xmlOnly))
    return usage();
  if (path.empty()) {
    auto found = EvtxLogPath(words[0], words[1]);
    if (!found) {
      err << "computer " << words[0] << " not found or not a log name: " << words[1] << "\n";
      return 1;
    }
    path = *found;
  }
  EvtxStream file;
  if (const DWORD e = file.Open(path); e != ERROR_SUCCESS) {
    err << path.string() << ": " << Win32ErrorName(e) << "\n";
    return 1;
  }
  EvtxReader reader(file);
  if (!reader.Valid()) {
    err << path.string() << ": not a Vista-format event log (" << reader.Error() << ")\n";
    return 1;
  }
  if (xmlOnly) {
    DumpLogXml(reader, out, err);
  } else if (dump) {
    DumpLog(reader, withXml, out);
  } else {
    out << LogInfoJson(reader.Facts()) << "\n";
  }
  // A full disk or a closed pipe must not pass for a complete dump.
  if (!out.flush()) {
    err << "cannot write the output\n";
    return 1;
  }
  return 0;
}

}  // namespace platform::evtx
