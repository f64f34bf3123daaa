/*
 * Turns the records, damage and facts of an EvtxReader into JSON lines. DumpLog and DumpLogXml
 * both walk the reader with Next. After each call they print every Problem not yet shown, tracked
 * by an index into reader.Problems(), so damage appears in file order before the record that
 * follows it. Both count good and bad lines, and both gather output into blocks of about kBlock
 * bytes before each write.
 */
#include "platform/evtx/LogDump.h"

#include <cstdio>

namespace platform::evtx {

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // Most text needs no escape: copy it in runs rather than a character at a time.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Only bytes below 0x20, the quote and the backslash are escaped. Bytes from 0x80 up are
    // copied as they are, so UTF-8 text passes through unchanged.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

namespace {

// Writes the number, or JSON null when the value is absent.
template <class T>
void AppendOptional(std::string& out, const std::optional<T>& v) {
  if (v) {
    out += std::to_string(*v);
  } else {
    out += "null";
  }
}

std::string ErrorLine(std::optional<std::uint64_t> record, std::string_view message) {
  std::string out = "{";
  // The record key is left out entirely when the record number is unknown.
  if (record) out += "\"record\":" + std::to_string(*record) + ",";
  out += "\"error\":";
  AppendJsonString(out, message);
  out += '}';
  return out;
}

}  // namespace

std::string DumpRecordJson(EvtxReader& reader, const RecordRef& record, bool withXml, bool* ok) {
  EventValues v;
  std::string error;
  std::string xml;
  // Values are read first, and XML is rendered only when asked for. A failure in either one gives
  // the single error line, with the message that call wrote.
  if (!reader.ReadValues(record, v, &error) || (withXml && !reader.RenderXml(record, xml, &error))) {
    if (ok) *ok = false;
    return ErrorLine(record.recordId, error);
  }
  if (ok) *ok = true;
  std::string out = "{\"record\":" + std::to_string(record.recordId);
  out += ",\"time_generated\":";
  // time_generated is null when the event carries no creation time. time_written always comes from
  // the record itself.
  if (v.timeCreated) {
    AppendJsonString(out, FormatFiletime(*v.timeCreated));
  } else {
    out += "null";
  }
  out += ",\"time_written\":";
  AppendJsonString(out, FormatFiletime(record.writtenTime));
  out += ",\"event_id\":" + std::to_string(v.eventId);
  // Unlike level and task, which print null when absent, qualifiers is left out altogether when
  // there are none.
  if (v.qualifiers) out += ",\"qualifiers\":" + std::to_string(*v.qualifiers);
  out += ",\"level\":";
  AppendOptional(out, v.level);
  out += ",\"task\":";
  AppendOptional(out, v.task);
  out += ",\"provider\":";
  AppendJsonString(out, v.provider);
  out += ",\"channel\":";
  AppendJsonString(out, v.channel);
  out += ",\"computer\":";
  AppendJsonString(out, v.computer);
  out += ",\"sid\":";
  // An empty SID prints as null rather than as an empty string.
  if (v.userSid.empty()) {
    out += "null";
  } else {
    AppendJsonString(out, v.userSid);
  }
  out += ",\"strings\":[";
  for (std::size_t i = 0; i < v.strings.size(); ++i) {
    if (i) out += ',';
    AppendJsonString(out, v.strings[i]);
  }
  out += ']';
  if (withXml) {
    out += ",\"xml\":";
    AppendJsonString(out, xml);
  }
  out += '}';
  return out;
}

std::string DumpProblemJson(const Problem& problem) { return ErrorLine(problem.recordId, problem.message); }

namespace {

// Whole blocks keep the cost of writing far below that of rendering, whatever the
// stream's own buffering; a block small enough to stay in the processor's cache spares
// both the page faults of a large buffer and its trips to memory.
constexpr std::size_t kBlock = std::size_t{128} << 10;

template <class Block>
void WriteBlock(std::ostream& out, Block& block) {
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  block.clear();
}

}  // namespace

DumpCounts DumpLog(EvtxReader& reader, bool withXml, std::ostream& out) {
  DumpCounts counts;
  reader.Rewind();
  std::string block;
  // The extra quarter of room, 32 KiB on top of 128 KiB, lets the last line that passes the
  // threshold fit without the block growing.
  block.reserve(kBlock + (kBlock >> 2));
  std::size_t shown = 0;
  auto showProblems = [&] {
    for (; shown < reader.Problems().size(); ++shown) {
      block += DumpProblemJson(reader.Problems()[shown]);
      block += '\n';
      ++counts.bad;
    }
  };
  RecordRef r;
  while (true) {
    const bool more = reader.Next(r);
    // Problems are shown before the loop ends, so damage found by the final Next call, which
    // returns no record, still gets printed and counted.
    showProblems();
    if (!more) break;
    bool ok = false;
    block += DumpRecordJson(reader, r, withXml, &ok);
    block += '\n';
    ++(ok ? counts.good : counts.bad);
    if (block.size() >= kBlock) WriteBlock(out, block);
  }
  // Writes the last, partly filled block, even if it is empty.
  WriteBlock(out, block);
  return counts;
}

DumpCounts DumpLogXml(EvtxReader& reader, std::ostream& out, std::ostream& problems) {
  DumpCounts counts;
  reader.Rewind();
  std::size_t shown = 0;
  auto showProblems = [&] {
    for (; shown < reader.Problems().size(); ++shown) {
      // Damage lines go straight to the problems stream, which keeps the XML output purely events.
      problems << DumpProblemJson(reader.Problems()[shown]) << '\n';
      ++counts.bad;
    }
  };
  TextBuffer block;
  block.reserve(kBlock + (kBlock >> 2));
  std::string error;
  RecordRef r;
  while (true) {
    const bool more = reader.Next(r);
    showProblems();
    if (!more) break;
    // A failed render may leave part of its XML in the block. Cutting back to the mark keeps
    // broken markup out of the output.
    const std::size_t mark = block.size();
    if (reader.RenderXml(r, block, &error)) {
      block += '\n';
      ++counts.good;
    } else {
      block.resize(mark);
      problems << ErrorLine(r.recordId, error) << '\n';
      ++counts.bad;
    }
    if (block.size() >= kBlock) WriteBlock(out, block);
  }
  WriteBlock(out, block);
  return counts;
}

// The keys follow a fixed order. Only chunks, newest and format differ from the shape of the
// classic logs.
std::string LogInfoJson(const LogFacts& facts) {
  std::string out = "{\"records\":" + std::to_string(facts.recordCount);
  out += ",\"oldest\":" + std::to_string(facts.oldestRecordId);
  out += std::string(",\"dirty\":") + (facts.header.Dirty() ? "true" : "false");
  out += std::string(",\"wrapped\":") + (facts.wrapped ? "true" : "false");
  out += std::string(",\"full\":") + (facts.header.Full() ? "true" : "false");
  out += ",\"damaged\":" + std::to_string(facts.problemCount);
  out += ",\"newest\":" + std::to_string(facts.newestRecordId);
  out += ",\"chunks\":" + std::to_string(facts.goodChunks);
  out += ",\"format\":\"evtx\"}";
  return out;
}

}  // namespace platform::evtx
