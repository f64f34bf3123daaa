/*
 * Turns a classic event-log record into the values and XML of the newer event API. ClassicLevel
 * and ClassicKeywords derive level and keywords from the event type. ClassicEventValues and
 * ClassicEventXml build the same fields from one record. The low 16 bits of the event id become
 * EventID and the high 16 become Qualifiers; the category becomes Task, and the generation time
 * becomes a FILETIME. Version, opcode, process and thread ids are always zero.
 */
#include "platform/wevt/ClassicEvent.h"

#include <cstdio>

#include "platform/accounts/Sid.h"
#include "platform/evtx/EvtxFormat.h"

namespace platform {

namespace {

// The Unix epoch expressed as a FILETIME, counted in 100 ns units.
constexpr std::uint64_t kFiletimeOf1970 = 116444736000000000ull;

// The 64-bit multiply avoids overflowing a DWORD; e.g. 1 second gives 116444736010000000.
std::uint64_t Filetime(DWORD unixSeconds) { return kFiletimeOf1970 + unixSeconds * 10'000'000ull; }

std::string Hex(std::uint64_t v) {
  char buf[24];
  // Lowercase hex with a 0x prefix, e.g. kClassicKeyword renders as "0x80000000000000".
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string SidText(const std::vector<std::uint8_t>& sid) {
  std::string text;
  // An empty or unconvertible SID yields empty text, which the XML renders as a bare <Security/>.
  if (sid.empty() || !ConvertSidToStringSid(sid, &text)) return {};
  return text;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    // Uppercase, two digits per byte, high nibble first: {0x0A, 0xFF} becomes "0AFF".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

std::uint8_t ClassicLevel(WORD eventType) {
  switch (eventType) {
    case EVENTLOG_ERROR_TYPE: return 2;
    case EVENTLOG_WARNING_TYPE: return 3;
    case EVENTLOG_AUDIT_SUCCESS:
    case EVENTLOG_AUDIT_FAILURE: return 0;
    // Information, success and any unknown type all fall to level 4.
    default: return 4;
  }
}

std::uint64_t ClassicKeywords(WORD eventType) {
  if (eventType == EVENTLOG_AUDIT_SUCCESS) return kClassicKeyword | kAuditSuccessKeyword;
  if (eventType == EVENTLOG_AUDIT_FAILURE) return kClassicKeyword | kAuditFailureKeyword;
  return kClassicKeyword;
}

evtx::EventValues ClassicEventValues(const EventRecord& record, std::string_view channel) {
  evtx::EventValues v;
  v.provider = record.source;
  // E.g. eventId 0xC0000005 gives eventId 5 and qualifiers 0xC000.
  v.eventId = record.eventId & 0xFFFF;
  v.qualifiers = static_cast<std::uint16_t>(record.eventId >> 16);
  v.version = 0;
  v.level = ClassicLevel(record.eventType);
  v.task = record.eventCategory;
  v.opcode = 0;
  v.keywords = ClassicKeywords(record.eventType);
  v.timeCreated = Filetime(record.timeGenerated);
  v.eventRecordId = record.recordNumber;
  v.processId = 0;
  v.threadId = 0;
  v.channel = channel;
  v.computer = record.computer;
  v.userSid = SidText(record.sid);
  v.strings = record.strings;
  // Classic records carry no data names, so names gets one empty entry per string to stay parallel
  // with strings.
  v.names.assign(record.strings.size(), std::string());
  v.binary = HexBytes(record.data);
  return v;
}

std::string ClassicEventXml(const EventRecord& record, std::string_view channel) {
  using evtx::AppendXmlEscaped;
  // The record's texts pass through AppendXmlEscaped, while the numbers, hex keywords and SID text
  // are appended as they are.
  std::string x = "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System><Provider Name='";
  AppendXmlEscaped(x, record.source);
  x += "'/><EventID Qualifiers='" + std::to_string(record.eventId >> 16) + "'>" +
       std::to_string(record.eventId & 0xFFFF) + "</EventID><Version>0</Version><Level>" +
       std::to_string(ClassicLevel(record.eventType)) + "</Level><Task>" + std::to_string(record.eventCategory) +
       "</Task><Opcode>0</Opcode><Keywords>" + Hex(ClassicKeywords(record.eventType)) +
       "</Keywords><TimeCreated SystemTime='";
  evtx::AppendFiletime(x, Filetime(record.timeGenerated));
  x += "'/><EventRecordID>" + std::to_string(record.recordNumber) +
       "</EventRecordID><Correlation/><Execution ProcessID='0' ThreadID='0'/><Channel>";
  AppendXmlEscaped(x, channel);
  x += "</Channel><Computer>";
  AppendXmlEscaped(x, record.computer);
  x += "</Computer>";
  const std::string sid = SidText(record.sid);
  if (sid.empty()) {
    x += "<Security/>";
  } else {
    x += "<Security UserID='" + sid + "'/>";
  }
  x += "</System><EventData>";
  for (const auto& s : record.strings) {
    x += "<Data>";
    AppendXmlEscaped(x, s);
    x += "</Data>";
  }
  // The Binary element appears only when the record has data.
  if (!record.data.empty()) x += "<Binary>" + HexBytes(record.data) + "</Binary>";
  x += "</EventData></Event>";
  return x;
}

}  // namespace platform
