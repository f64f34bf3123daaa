// A classic (.evt) record as the Vista-era API presents it: Level from the event type,
// Task from the category, Keywords 0x80000000000000 (with the audit bits of the audit
// types), Qualifiers the high half of the event identifier.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/eventlog/EvtFormat.h"
#include "platform/evtx/BinXml.h"

namespace platform {

inline constexpr std::uint64_t kClassicKeyword = 0x80000000000000ull;
inline constexpr std::uint64_t kAuditSuccessKeyword = 0x20000000000000ull;
inline constexpr std::uint64_t kAuditFailureKeyword = 0x10000000000000ull;

/// Level of a classic event type: error 2, warning 3, information (and success) 4,
/// audits 0.
std::uint8_t ClassicLevel(WORD eventType);
std::uint64_t ClassicKeywords(WORD eventType);

evtx::EventValues ClassicEventValues(const EventRecord& record, std::string_view channel);
/// The event XML, in the form Windows gives for a record written through the classic
/// calls.
std::string ClassicEventXml(const EventRecord& record, std::string_view channel);

}  // namespace platform
