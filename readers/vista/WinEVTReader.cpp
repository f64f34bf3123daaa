/*
 * Reads the records of a channel or file through the Windows event-log calls and turns each one
 * into a VistaRecord with its texts resolved. OpenLog builds the query, using a remote session
 * only when a server is named and no file is. InitRC then sets up the ten-value render context,
 * and each ViewNextLogRecordXML call fetches events in batches of elementArraySize_ and renders
 * one of them. CloseLog releases the query, the session, the batch and the metadata and text
 * caches, but not the account cache or the per-server sessions, which the destructor closes.
 * RenderEventData reads one more path from the last event returned, so it only works after a
 * successful read. errorDescription_ keeps the latest error or warning text, and warnings are set
 * even on calls that return true.
 */
#include "readers/vista/WinEVTReader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/accounts/Accounts.h"
#include "platform/accounts/Sid.h"
#include "platform/core/LastError.h"
#include "platform/sysinfo/SysInfo.h"

namespace vardel {

using namespace platform;

namespace {

// Caps on the caches. Once a cap is reached, new entries are not stored. A provider that is not
// yet in metadata_ then gets no handle at all.
constexpr std::size_t kMetadataCacheSize = 1000;
constexpr std::size_t kAccountCacheSize = 1000;
constexpr std::size_t kTextCacheSize = 1000;  // per kind of text
// Session-cache caps for GetChannelConfigHandle and GetLogFileHandle. Both share sessions_, so
// each limit is checked against the total number of cached sessions, not against that caller's own
// entries.
constexpr std::size_t kConfigSessionLimit = 5000;
constexpr std::size_t kLogSessionLimit = 1000;
// FallbackDescription copies the XML from <EventData> onward only when fewer than this many
// characters remain. A longer tail gives an empty EventData element.
constexpr std::size_t kFallbackLimit = 4900;

const char* const kNoContext = "Error 1000:  Could not create rendering context";
const char* const kNoMoreRecords = "Error 1005:  No more event records found in the specified source";

// "M_d_yyyy_H_m_s" of a FILETIME in local time, without leading zeros.
std::string LocalDateTime(std::uint64_t filetime) {
  // A FILETIME counts 100 ns units since 1601. Dividing by 10,000,000 gives whole seconds, and
  // subtracting 11644473600 moves them to the Unix epoch, so FILETIME 116444736000000000 becomes
  // time_t 0. Fractions of a second are dropped.
  const std::time_t seconds = static_cast<std::time_t>(filetime / 10'000'000ull) - static_cast<std::time_t>(11644473600LL);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Written number by number: a format string parsed for every record costs more than
  // the rest of the conversion.
  const int fields[] = {local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min,
                        local.tm_sec};
  char buf[80];
  char* end = buf;
  for (int field : fields) {
    // Each field except the first is preceded by '_', and to_chars writes no padding, so minute 5
    // comes out as "5", not "05".
    if (end != buf) *end++ = '_';
    // to_chars returns the end of what it wrote, and that becomes the start for the next field.
    // Six ints of at most 11 characters each, plus five separators, fit in buf.
    end = std::to_chars(end, buf + sizeof buf, field).ptr;
  }
  return std::string(buf, end);
}

// The system's short date and time of a FILETIME, in local time.
std::string LocalShortDateTime(std::uint64_t filetime) {
  const std::time_t seconds = static_cast<std::time_t>(filetime / 10'000'000ull) - static_cast<std::time_t>(11644473600LL);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buf[64];
  // Converts to a 12-hour clock: hour 0 gives 12 AM, hour 12 gives 12 PM and hour 13 gives 1 PM.
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  // Only minutes and seconds are zero-padded, so five past nine in the morning reads "9:05:07 AM".
  std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%02d:%02d %s", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                hour, local.tm_min, local.tm_sec, local.tm_hour < 12 ? "AM" : "PM");
  return buf;
}

// Replaces each CR and LF with one space, so the length never changes and a CRLF pair becomes two
// spaces.
void BlankLineBreaks(std::string& text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
}

}  // namespace

CWinEVTReader::~CWinEVTReader() {
  // CloseLog releases everything tied to the open log. The per-server sessions are closed only
  // here.
  CloseLog();
  for (auto& [name, handle] : sessions_)
    if (handle) EvtClose(handle);
}

void CWinEVTReader::SetServerName(std::string_view value) {
  // Drops everything up to and including the first double backslash, so "\\DC1" is stored as
  // "DC1". A value without one is stored as given.
  const auto slashes = value.find("\\\\");
  serverName_ = slashes == std::string_view::npos ? value : value.substr(slashes + 2);
}

void CWinEVTReader::DropBatch() {
  for (EVT_HANDLE e : batch_) EvtClose(e);
  batch_.clear();
  batchPosition_ = 0;
  batchFetched_ = false;
  // lastEvent_ pointed into the batch that was just closed, so RenderEventData fails until the
  // next record is read.
  lastEvent_ = 0;
}

bool CWinEVTReader::OpenLog() {
  // Only one query can be open at a time. The caller must call CloseLog or ReQuery first.
  if (query_ != 0) {
    errorDescription_ = "The log has already been opened.  Close this log before trying to open it.";
    return false;
  }
  currentRecord_ = 0;
  messageFiles_.Reset();
  // The render context is discarded on every open, so InitRC has to be called again before
  // reading.
  if (renderContext_) EvtClose(renderContext_);
  renderContext_ = 0;
  // A session is opened only for a remote channel. A file is queried with session_ left at 0.
  if (!serverName_.empty() && evtFileName_.empty()) {
    session_ = EvtOpenSession(serverName_);
    if (!session_) {
      errorDescription_ = "A remote session could not be established on the target computer.";
      return false;
    }
  }
  if (!evtFileName_.empty()) {
    const auto dot = evtFileName_.rfind('.');
    // An extension of exactly three characters marks an old-format file ("x.evt" does, "x.evtx"
    // does not). Tasks and descriptions then come from message files.
    oldEventLogFile_ = dot != std::string::npos && evtFileName_.size() - dot - 1 == 3;
  }
  // seekMostRecent_ defaults to true, which reads newest first.
  const DWORD direction = seekMostRecent_ ? EvtQueryReverseDirection : EvtQueryForwardDirection;
  const std::string query = queryString_.empty() ? "*" : queryString_;
  // EvtQueryTolerateQueryErrors lets the query open even when parts of the query string fail.
  query_ = evtFileName_.empty()
               ? EvtQuery(session_, channelName_, query, EvtQueryChannelPath | direction | EvtQueryTolerateQueryErrors)
               : EvtQuery(session_, evtFileName_, query, EvtQueryFilePath | direction | EvtQueryTolerateQueryErrors);
  if (!query_) {
    errorDescription_ = "A handle to the log could not be opened.";
    // The session opened above is closed on failure, so the next OpenLog starts with none.
    if (session_) EvtClose(session_);
    session_ = 0;
    return false;
  }
  return true;
}

bool CWinEVTReader::CloseLog() {
  // Every handle is closed only if it is set. With nothing open, the call just resets state, and
  // it always returns true.
  currentRecord_ = 0;
  if (renderContext_) EvtClose(renderContext_);
  renderContext_ = 0;
  for (auto& [provider, handle] : metadata_)
    if (handle) EvtClose(handle);
  metadata_.clear();
  // The keys of texts_ hold the metadata handles just closed, so the two maps are cleared
  // together.
  texts_.clear();
  messageFiles_.Release();
  DropBatch();
  if (query_) EvtClose(query_);
  query_ = 0;
  if (session_) EvtClose(session_);
  session_ = 0;
  return true;
}

bool CWinEVTReader::ReQuery() {
  // Reopens with the current settings, so reading restarts from the first record of the query's
  // direction. InitRC must be called again.
  CloseLog();
  if (OpenLog()) return true;
  errorDescription_ = "The event log could not be requeried.";
  return false;
}

bool CWinEVTReader::InitRC(const std::vector<std::string>& paths) {
  if (renderContext_) EvtClose(renderContext_);
  // Exactly ten paths are required, in the order that ViewNextLogRecordXML indexes them. Any other
  // count fails without calling the system.
  renderContext_ = paths.size() == 10 ? EvtCreateRenderContext(paths, EvtRenderContextValues) : 0;
  if (!renderContext_) {
    errorDescription_ = kNoContext;
    return false;
  }
  return true;
}

bool CWinEVTReader::Seek(std::int32_t offset) {
  // Moves the query cursor to offset records from the first record. The fetched batch is dropped
  // so that the next read fetches from the new position. Without an open query this fails.
  if (!query_ || !EvtSeek(query_, static_cast<std::int64_t>(offset), 0, 0, EvtSeekRelativeToFirst)) return false;
  DropBatch();
  return true;
}

EVT_HANDLE CWinEVTReader::OpenMetadata(const std::string& provider) const {
  // The provider name is cut to 253 characters before it is passed.
  return EvtOpenPublisherMetadata(session_, std::string_view(provider).substr(0, 253), evtFileName_, 0, 0);
}

bool CWinEVTReader::MetadataAnswers(EVT_HANDLE metadata, EVT_HANDLE event) const {
  // The level's name is the cheapest thing a publisher's handle can be asked for; only
  // a handle the system no longer knows fails it as an invalid handle.
  std::string level;
  return EvtFormatMessage(metadata, event, 0, {}, EvtFormatMessageLevel, &level) ||
         GetLastError() != ERROR_INVALID_HANDLE;
}

EVT_HANDLE CWinEVTReader::Metadata(const std::string& provider, EVT_HANDLE event) {
  auto it = metadata_.find(provider);
  // A cached 0 (a provider that failed to open) skips this branch and is tried again below.
  if (it != metadata_.end() && it->second) {
    if (MetadataAnswers(it->second, event)) return it->second;
    // A stale handle is replaced; the texts already found through it stay good for
    // the same publisher and answer for the new handle.
    const EVT_HANDLE fresh = OpenMetadata(provider);
    // When reopening fails, the stale handle stays cached and this record gets no metadata texts.
    // The next record tries again.
    if (!fresh) return 0;
    const EVT_HANDLE stale = std::exchange(it->second, fresh);
    // A std::map key cannot change in place. Each matching node is extracted, given the fresh
    // handle and reinserted, and the iterator is advanced before the extraction so the loop stays
    // valid. A reinserted node no longer matches stale, so it is skipped if it is visited again.
    for (auto text = texts_.begin(); text != texts_.end();) {
      if (std::get<2>(text->first) != stale) {
        ++text;
        continue;
      }
      auto node = texts_.extract(text++);
      std::get<2>(node.key()) = fresh;
      texts_.insert(std::move(node));
    }
    return fresh;
  }
  // With the cache full, an unseen provider gets 0 and is not recorded, so all its later records
  // also go without metadata.
  if (it == metadata_.end() && metadata_.size() >= kMetadataCacheSize) return 0;
  const EVT_HANDLE handle = OpenMetadata(provider);
  // A cached 0 is overwritten with the new result, which may be 0 again.
  if (it != metadata_.end()) {
    it->second = handle;
  } else {
    metadata_.emplace(provider, handle);
  }
  return handle;
}

std::string CWinEVTReader::MetadataText(EVT_HANDLE metadata, EVT_HANDLE event, DWORD flags, std::uint64_t value) {
  // An empty text is turned into "None" by the caller.
  if (!metadata) return {};
  // The key holds the kind, the value and the handle, so the same number as a level and as an
  // opcode, or under two publishers, stays apart.
  const auto key = std::make_tuple(flags, value, metadata);
  if (auto it = texts_.find(key); it != texts_.end()) return it->second;
  std::string text;
  // A failed format caches an empty text, so that key is not asked again while the cache holds it.
  if (!EvtFormatMessage(metadata, event, 0, {}, flags, &text)) text.clear();
  if (text.size() > 511) text.resize(511);
  // Keyword text is cut at its first NUL character. When there is none, find gives npos and substr
  // keeps all of it.
  if (flags == EvtFormatMessageKeyword) text = text.substr(0, text.find('\0'));
  // A full cache answers from the system each time rather than dropping texts.
  if (texts_.size() < 4 * kTextCacheSize) texts_.emplace(key, text);
  return text;
}

std::string CWinEVTReader::AccountText(const EVT_VARIANT& sid, const std::string& computer) {
  // A value that is not a SID, or a SID with no text, gives "None".
  if (sid.type != EvtVarTypeSid || sid.text.empty()) return "None";
  if (!recordAccountInfo_) return sid.text;
  if (auto it = accounts_.find(sid.text); it != accounts_.end()) return it->second;
  std::string name, domain, text = sid.text;
  SID_NAME_USE use{};
  // Asks the local computer first, then the event's computer. Success gives "domain\name", or the
  // name alone when the domain is empty. Failure keeps the SID text, and that result is cached as
  // well, so it is not looked up again.
  if (LookupAccountSid("", sid.bytes, &name, &domain, &use) ||
      LookupAccountSid(computer, sid.bytes, &name, &domain, &use))
    text = domain.empty() ? name : domain + "\\" + name;
  if (accounts_.size() < kAccountCacheSize) accounts_.emplace(sid.text, text);
  return text;
}

std::string CWinEVTReader::FallbackDescription(const std::string& xml, bool withPrefix) const {
  // The prefix is added only when withPrefix is set, which the caller does when description lookup
  // is on.
  std::string text = withPrefix ? "Event metadata not available: XML EventData fragment follows: " : "";
  // An event's XML holds a '<' every few characters, which a search led by the first
  // character stops at; memmem is not led by it.
  constexpr std::string_view tag = "<EventData>";
  const void* found = ::memmem(xml.data(), xml.size(), tag.data(), tag.size());
  const std::size_t at =
      found ? static_cast<std::size_t>(static_cast<const char*>(found) - xml.data()) : std::string::npos;
  // For example, a 6000-character XML with <EventData> at 5000 leaves a 1000-character tail, which
  // is under the limit and is kept. The tail runs to the end of the text, so it includes the XML's
  // own closing </Event>.
  if (at != std::string::npos && xml.size() - at < kFallbackLimit) {
    // 7 is the length of "<Event>".
    text.reserve(text.size() + 7 + xml.size() - at);
    text += "<Event>";
    text.append(xml, at, std::string::npos);
  } else {
    text += "<Event><EventData></EventData></Event>";
  }
  if (removeCRLF_) BlankLineBreaks(text);
  return text;
}

bool CWinEVTReader::ViewNextLogRecordXML(VistaRecord& r) {
  // InitRC must have succeeded first.
  if (!renderContext_) {
    errorDescription_ = kNoContext;
    return false;
  }
  if (batchPosition_ >= batch_.size()) {
    // A previous batch shorter than the number requested means the query ran dry, so EvtNext is
    // not called again. For example, with a batch size of 50 and 12 records consumed, the end is
    // reported. A size of zero or less counts as 1.
    if (batchFetched_ && batch_.size() < static_cast<std::size_t>(std::max(elementArraySize_, 1))) {
      errorDescription_ = kNoMoreRecords;
      DropBatch();
      return false;
    }
    DropBatch();
    if (!query_ || !EvtNext(query_, static_cast<DWORD>(std::max(elementArraySize_, 1)), batch_, 0, 0)) {
      errorDescription_ = kNoMoreRecords;
      return false;
    }
    // batchFetched_ tells "nothing fetched yet" apart from "the last batch was short".
    batchFetched_ = true;
  }
  const EVT_HANDLE event = batch_[batchPosition_];
  // values_ is reused so its storage carries over from one record to the next.
  std::vector<EVT_VARIANT>& v = values_;
  // On failure the rest of the batch is closed unread, and fields of r are left as they were.
  if (!EvtRender(renderContext_, event, EvtRenderEventValues, &v, nullptr) || v.size() != 10) {
    errorDescription_ = "Error 1001:  Could not render event fields";
    DropBatch();
    return false;
  }
  // The indexes follow the InitRC order. dateTime is left unchanged when the value is not a
  // FILETIME.
  if (v[0].type == EvtVarTypeFileTime) r.dateTime = LocalDateTime(v[0].number);
  r.level = static_cast<std::int32_t>(v[2].number);
  // The 64-bit keywords are split into signed halves, so 0x0080000000000000 gives hi 0x800000 and
  // lo 0.
  r.keywordsHi = static_cast<std::int32_t>(v[3].number >> 32);
  r.keywordsLo = static_cast<std::int32_t>(v[3].number & 0xFFFFFFFFu);
  r.eventId = static_cast<std::int32_t>(v[5].number);
  r.opcode = static_cast<std::int32_t>(v[8].number);
  r.computer = v[7].text;
  r.accountInfo = AccountText(v[6], v[7].text);
  if (v[9].type == EvtVarTypeUInt32) {
    // A 32-bit record id replaces only the low half and keeps the high half from earlier records.
    // A 64-bit id replaces the whole value, and any other type leaves it unchanged.
    currentRecord_ = (currentRecord_ & 0xFFFFFFFF00000000ull) | v[9].number;
  } else if (v[9].type == EvtVarTypeUInt64) {
    currentRecord_ = v[9].number;
  }
  // The fields above are already filled in r when this check fails.
  if (v[1].type != EvtVarTypeString) {
    errorDescription_ = "Error 1002:  Provider name not in correct format";
    DropBatch();
    return false;
  }
  const std::string& provider = v[1].text;
  const EVT_HANDLE metadata = Metadata(provider, event);
  // The task is truncated to 16 bits.
  const auto task = static_cast<std::uint16_t>(v[4].number);
  if (task == 0) {
    r.task = "None";
  } else {
    // An old-format file names its tasks by the category texts of its sources' message
    // files; otherwise the publisher names them. A publisher that knows the task but
    // gives it no text makes it "None", as Windows shows it.
    std::optional<std::string> text;
    if (oldEventLogFile_)
      text = messageFiles_.FormatMessageText(MessageLookup(), provider, {}, task, MessageFileMode::Category);
    if (!text && metadata) text = MetadataText(metadata, event, EvtFormatMessageTask, task);
    // When no text is found the number is used, so task 7 gives "7". A text that is found but
    // empty gives "None".
    r.task = !text ? std::to_string(task) : text->empty() ? "None" : *text;
  }
  if (metadata) {
    r.keywordText = MetadataText(metadata, event, EvtFormatMessageKeyword, v[3].number);
    r.levelText = MetadataText(metadata, event, EvtFormatMessageLevel, v[2].number);
    r.opcodeText = MetadataText(metadata, event, EvtFormatMessageOpcode, v[8].number);
    for (std::string* t : {&r.keywordText, &r.levelText, &r.opcodeText})
      if (t->empty()) *t = "None";
  } else {
    errorDescription_ = "Warning 1003:  Could not open publisher metadata";
    r.keywordText = "None";
    r.opcodeText = "None";
    // Without metadata, level 2 reads Error, 3 reads Warning and any other value reads
    // Information. The call still returns true.
    r.levelText = r.level == 2 ? "Error" : r.level == 3 ? "Warning" : "Information";
  }
  constexpr std::string_view prefix = "Microsoft-Windows-";
  const auto at = provider.find(prefix);
  // Strips everything through the first occurrence of the prefix, so
  // "Microsoft-Windows-Kernel-General" becomes "Kernel-General".
  r.source = at == std::string::npos ? provider : provider.substr(at + prefix.size());

  bool described = false;
  if (lookupDescription_ && (metadata || oldEventLogFile_)) {
    // The record's own values, times and SIDs replaced by their texts.
    std::vector<EVT_VARIANT> user;
    // An empty path list with EvtRenderContextUser renders the event's user data values.
    EVT_HANDLE userContext = EvtCreateRenderContext({}, EvtRenderContextUser);
    std::vector<std::string> strings;  // an old-format file's insertion strings
    if (userContext && EvtRender(userContext, event, EvtRenderEventValues, &user, nullptr)) {
      std::size_t replaced = 0;
      for (auto& value : user) {
        // At most 50 FILETIME and SID values, counted together, are converted to text. Later ones
        // keep their raw type and are not collected.
        if (replaced < 50 && value.type == EvtVarTypeFileTime) {
          value.text = LocalShortDateTime(value.number);
          value.type = EvtVarTypeString;
          ++replaced;
        } else if (replaced < 50 && value.type == EvtVarTypeSid) {
          value.text = AccountText(value, r.computer);
          value.type = EvtVarTypeString;
          ++replaced;
        }
        // Only string values, including the converted ones, become insertion strings. Numbers are
        // left out.
        if (value.type == EvtVarTypeString) strings.push_back(value.text);
      }
    }
    if (userContext) EvtClose(userContext);
    std::string text;
    if (oldEventLogFile_) {
      const auto found = messageFiles_.FormatMessageText(MessageLookup(), provider, strings,
                                                         static_cast<std::uint32_t>(r.eventId),
                                                         MessageFileMode::Description);
      // When no message-file text is found, no warning is set and the XML fallback below supplies
      // the description.
      if (found) {
        r.description = *found;
        described = true;
      }
    } else if (metadata && EvtFormatMessage(metadata, event, 0, user, EvtFormatMessageEvent, &text)) {
      if (removeCRLF_) BlankLineBreaks(text);
      r.description = text;
      described = true;
    } else {
      errorDescription_ = "Warning 1004:  Could not format event description framework";
    }
  } else if (lookupDescription_) {
    errorDescription_ = "Warning 1004:  Could not format event description framework";
  }
  // The XML is rendered straight into a text that grows as it must, so no size is asked
  // for first. A record whose XML cannot be rendered gives no XML and no fallback, and
  // Description stays as it is.
  std::string xml;
  // Rendering with no context gives the event's whole XML.
  if (!EvtRender(0, event, EvtRenderEventXml, nullptr, &xml)) {
    r.xmlText.clear();
  } else {
    if (!described) r.description = FallbackDescription(xml, lookupDescription_);
    r.xmlText = std::move(xml);
  }
  // lastEvent_ stays usable for RenderEventData until the batch is dropped.
  lastEvent_ = event;
  ++batchPosition_;
  return true;
}

bool CWinEVTReader::RenderEventData(std::string_view elementName, std::int32_t& hi, std::int32_t& lo,
                                    std::string& text) {
  const std::vector<std::string> path{std::string(elementName)};
  // A one-path context is created on each call and closed as soon as the render is done.
  const EVT_HANDLE context = EvtCreateRenderContext(path, EvtRenderContextValues);
  if (!context) {
    errorDescription_ = kNoContext;
    return false;
  }
  std::vector<EVT_VARIANT> v;
  // Fails when no record has been read since the last DropBatch.
  const bool rendered = lastEvent_ && EvtRender(context, lastEvent_, EvtRenderEventValues, &v, nullptr);
  EvtClose(context);
  if (!rendered || v.size() != 1) {
    errorDescription_ = "Error 1001:  Could not render event fields";
    return false;
  }
  const EVT_VARIANT& value = v[0];
  switch (value.type) {
    // A null value clears the outputs but returns false.
    case EvtVarTypeNull: hi = 0; lo = 0; text.clear(); return false;
    case EvtVarTypeString: hi = 0; lo = 0; text = value.text; return true;
    case EvtVarTypeInt32:
    case EvtVarTypeUInt32:
    case EvtVarTypeSizeT:
    case EvtVarTypeBoolean:
    case EvtVarTypeHexInt32:
      hi = 0;
      // Every 32-bit kind goes to lo, with hi zeroed.
      lo = static_cast<std::int32_t>(value.number & 0xFFFFFFFFu);
      text.clear();
      return true;
    case EvtVarTypeUInt64:
      hi = static_cast<std::int32_t>(value.number >> 32);
      lo = static_cast<std::int32_t>(value.number & 0xFFFFFFFFu);
      return true;
    // A FILETIME comes back as 12-hour text. A SID is resolved against serverName_ rather than
    // against the record's computer.
    case EvtVarTypeFileTime: hi = 0; lo = 0; text = LocalShortDateTime(value.number); return true;
    case EvtVarTypeSid: hi = 0; lo = 0; text = AccountText(value, serverName_); return true;
    // Other types return false and leave the outputs untouched.
    default: return false;
  }
}

std::int32_t CWinEVTReader::Half(DWORD property, bool high) {
  // Opens a separate log handle on each call and closes it afterwards. session_ is 0 unless
  // OpenLog opened a remote session, and then the local computer is asked.
  const EVT_HANDLE log = evtFileName_.empty() ? EvtOpenLog(session_, channelName_, EvtOpenChannelPath)
                                              : EvtOpenLog(session_, evtFileName_, EvtOpenFilePath);
  // A log that cannot be opened reads as 0, the same as an empty log.
  if (!log) return 0;
  EVT_VARIANT v;
  std::int32_t result = 0;
  if (EvtGetLogInfo(log, property, &v)) {
    if (v.type == EvtVarTypeUInt64) {
      // For example, 0x100000005 gives hi 1 and lo 5. A 32-bit value has no high half, so asking
      // for it gives 0.
      result = static_cast<std::int32_t>(high ? v.number >> 32 : v.number & 0xFFFFFFFFu);
    } else if (v.type == EvtVarTypeUInt32 && !high) {
      result = static_cast<std::int32_t>(v.number);
    }
  }
  EvtClose(log);
  return result;
}

EVT_HANDLE CWinEVTReader::OpenThroughSession(std::string_view serverName, std::size_t limit,
                                             const std::function<EVT_HANDLE(EVT_HANDLE)>& open) {
  // With no server name, the handle opens locally with session 0 and nothing is cached.
  if (serverName.empty()) return open(0);
  // The name is cut to 254 characters. The same cut name serves as the cache key and for opening.
  const std::string name(serverName.substr(0, 254));
  const auto entry =
      std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& cached) { return cached.first == name; });
  if (entry != sessions_.end()) {
    if (entry->second) {
      const EVT_HANDLE handle = open(entry->second);
      // Any result except a failure with ERROR_INVALID_HANDLE is returned as it is, including
      // other failures.
      if (handle || GetLastError() != ERROR_INVALID_HANDLE) return handle;
    }
    // The cached session is no longer valid: a new one takes its place.
    entry->second = EvtOpenSession(name);
    // When the new session fails, the entry holds 0 and the next call for this server tries again.
    return entry->second ? open(entry->second) : 0;
  }
  const EVT_HANDLE session = EvtOpenSession(name);
  if (!session) return 0;
  // Entries are never removed. Once the cache is full, each new server opens and closes a session
  // on every call.
  const bool cached = sessions_.size() < limit;
  if (cached) sessions_.emplace_back(name, session);
  const EVT_HANDLE handle = open(session);
  // A session the cache has no room for serves this call alone; what it opened stands
  // on its own.
  if (!cached) EvtClose(session);
  return handle;
}

std::int32_t CWinEVTReader::GetLogFileHandle(std::string_view serverName, std::string_view channelName) {
  // The handle is narrowed to int32 for the interface. GetLogProperty and CloseChannelConfigHandle
  // cast it back.
  return static_cast<std::int32_t>(OpenThroughSession(
      serverName, kLogSessionLimit, [&](EVT_HANDLE session) { return EvtOpenLog(session, channelName, EvtOpenChannelPath); }));
}

std::int32_t CWinEVTReader::GetChannelConfigHandle(std::string_view serverName, std::string_view channelName) {
  return static_cast<std::int32_t>(OpenThroughSession(
      serverName, kConfigSessionLimit, [&](EVT_HANDLE session) { return EvtOpenChannelConfig(session, channelName, 0); }));
}

void CWinEVTReader::CloseChannelConfigHandle(std::int32_t handle) { EvtClose(static_cast<EVT_HANDLE>(handle)); }

// Only the outputs matching the type are written. A string leaves hi and lo untouched, and a
// UInt32 leaves hi and text. Other types return false.
bool CWinEVTReader::PropertyOut(const EVT_VARIANT& v, std::int32_t& hi, std::int32_t& lo, std::string& text) const {
  switch (v.type) {
    case EvtVarTypeString: text = v.text; return true;
    case EvtVarTypeUInt32: lo = static_cast<std::int32_t>(v.number); return true;
    case EvtVarTypeUInt64:
      hi = static_cast<std::int32_t>(v.number >> 32);
      lo = static_cast<std::int32_t>(v.number & 0xFFFFFFFFu);
      return true;
    default: return false;
  }
}

bool CWinEVTReader::GetLogProperty(std::int32_t handle, std::int32_t propId, std::int32_t& hi, std::int32_t& lo,
                                   std::string& text) {
  EVT_VARIANT v;
  if (!EvtGetLogInfo(static_cast<EVT_HANDLE>(handle), static_cast<DWORD>(propId), &v)) return false;
  return PropertyOut(v, hi, lo, text);
}

bool CWinEVTReader::GetChannelConfigProperty(std::int32_t handle, std::int32_t propId, std::int32_t& hi,
                                             std::int32_t& lo, std::string& text) {
  EVT_VARIANT v;
  if (!EvtGetChannelConfigProperty(static_cast<EVT_HANDLE>(handle), static_cast<DWORD>(propId), 0, &v))
    return false;
  return PropertyOut(v, hi, lo, text);
}

bool CWinEVTReader::IsVista(std::string_view serverName) {
  auto version = GetComputerWindowsVersion(serverName);
  // A version that cannot be read counts as Vista, as does a major version of 6 or above.
  return !version || version->major >= 6;
}

}  // namespace vardel
