// What `vardel-site log dump` and `log info` print for a Vista-format log.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/evtx/EvtxReader.h"

namespace platform::evtx {

/// Appends text as a JSON string literal (quotes included).
void AppendJsonString(std::string& out, std::string_view text);

/// The dump line of one record (no line feed): record, time_generated, time_written,
/// event_id, qualifiers (when present), level, task, provider, channel, computer, sid
/// (text or null), strings, and with withXml the event XML. A record that cannot be
/// parsed gives {"record":N,"error":"..."}; ok tells which of the two it is.
std::string DumpRecordJson(EvtxReader& reader, const RecordRef& record, bool withXml, bool* ok = nullptr);

/// The line for damage found between records: {"record":N,"error":"..."} with record
/// only when known.
std::string DumpProblemJson(const Problem& problem);

struct DumpCounts {
  std::uint64_t good = 0;  // records printed with their values
  std::uint64_t bad = 0;   // error lines: damaged records, chunks and file header
};

/// Prints every record of the log, one line each, damage included, in file order.
DumpCounts DumpLog(EvtxReader& reader, bool withXml, std::ostream& out);

/// Prints only the event XML of every record, each followed by a line feed, in file
/// order; damage goes to problems as the error lines DumpProblemJson gives. Output is
/// gathered and written in large blocks.
DumpCounts DumpLogXml(EvtxReader& reader, std::ostream& out, std::ostream& problems);

/// The `info` line, in the classic logs' shape with three more facts:
/// {"records":N,"oldest":N,"dirty":b,"wrapped":b,"full":b,"damaged":N,"newest":N,
///  "chunks":N,"format":"evtx"}; damaged counts the problems found.
std::string LogInfoJson(const LogFacts& facts);

}  // namespace platform::evtx
