// Binary XML of one .evtx chunk: names and templates are cached per chunk, so a record
// costs one walk over its compiled template with its own substitution values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/evtx/TextBuffer.h"

namespace platform::evtx {

/// Substitution value types; kArrayFlag marks an array of the base type.
enum ValueType : std::uint8_t {
  kNullType = 0x00,
  kStringType = 0x01,
  kAnsiStringType = 0x02,
  kInt8Type = 0x03,
  kUInt8Type = 0x04,
  kInt16Type = 0x05,
  kUInt16Type = 0x06,
  kInt32Type = 0x07,
  kUInt32Type = 0x08,
  kInt64Type = 0x09,
  kUInt64Type = 0x0a,
  kReal32Type = 0x0b,
  kReal64Type = 0x0c,
  kBoolType = 0x0d,
  kBinaryType = 0x0e,
  kGuidType = 0x0f,
  kSizeTType = 0x10,
  kFileTimeType = 0x11,
  kSysTimeType = 0x12,
  kSidType = 0x13,
  kHexInt32Type = 0x14,
  kHexInt64Type = 0x15,
  kEvtHandleType = 0x20,
  kBinXmlType = 0x21,
  kEvtXmlType = 0x23,
  kArrayFlag = 0x80,
};

/// A substitution value as the record stores it.
struct RawValue {
  std::uint8_t type = kNullType;
  std::span<const std::uint8_t> data;
};

// Out below is std::string or TextBuffer.

/// Appends a value as the Event Log API renders it, unescaped: decimal integers,
/// "0x.." hexadecimal types, "{GUID}" in capitals, "S-1-.." SIDs, ISO 8601 UTC times,
/// binary as capital hex digits, arrays joined by ", ".
template <class Out>
void AppendValueText(Out& out, std::uint8_t type, std::span<const std::uint8_t> data);
/// A SID's "S-1-..." text; false when the bytes are not a whole SID.
template <class Out>
bool AppendSidText(Out& out, std::span<const std::uint8_t> sid);
/// Appends UTF-16LE code units as UTF-8 (unpaired surrogates become U+FFFD).
template <class Out>
void AppendUtf16(Out& out, const std::uint8_t* p, std::size_t units);
/// Appends text with &, <, >, ' and " escaped for XML.
template <class Out>
void AppendXmlEscaped(Out& out, std::string_view text);

/// The values of one event that callers test, as read from its rendered tree.
struct EventValues {
  std::string provider;
  std::string providerGuid;
  std::string eventSourceName;
  std::uint32_t eventId = 0;
  std::optional<std::uint16_t> qualifiers;
  std::optional<std::uint8_t> version;
  std::optional<std::uint8_t> level;
  std::optional<std::uint16_t> task;
  std::optional<std::uint8_t> opcode;
  std::optional<std::uint64_t> keywords;
  std::optional<std::uint64_t> timeCreated;  // FILETIME
  std::uint64_t eventRecordId = 0;
  std::string activityId;
  std::string relatedActivityId;
  std::optional<std::uint32_t> processId;
  std::optional<std::uint32_t> threadId;
  std::string channel;
  std::string computer;
  std::string userSid;  // empty when the event has none
  /// EventData Data values, or the leaf values of UserData, in document order.
  std::vector<std::string> strings;
  /// The Name attribute of each EventData value ("" for unnamed ones), parallel to strings.
  std::vector<std::string> names;
  /// EventData Binary, as capital hex digits.
  std::string binary;

  void Clear();
};

/// Receives the parts of one event as a record is walked.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void StartElement(std::string_view name) = 0;
  /// The attribute value is unescaped text.
  virtual void Attribute(std::string_view name, std::string_view value) = 0;
  /// An attribute value that holds no character XML would escape.
  virtual void PlainAttribute(std::string_view name, std::string_view value) { Attribute(name, value); }
  virtual void CloseStartTag() = 0;
  /// empty: the element had no content and closes as "<name/>".
  virtual void EndElement(std::string_view name, bool empty) = 0;
  virtual void Text(std::string_view text) = 0;
  /// Literal text of a template, given also in its XML-escaped form.
  virtual void Literal(std::string_view raw, std::string_view escaped) { Text(raw); }
  /// Text that holds no character XML would escape (numbers, times, GUIDs, SIDs).
  virtual void PlainText(std::string_view text) { Text(text); }
  /// A string value as the record stores it (UTF-16LE code units).
  virtual void Utf16Text(const std::uint8_t* units, std::size_t count);
  virtual void CharRef(std::uint16_t codeUnit) = 0;
  virtual void EntityRef(std::string_view name) = 0;
  virtual void CData(std::string_view text) = 0;
  virtual void ProcessingInstruction(std::string_view target, std::string_view data) = 0;
};

/// Decodes the binary XML of the records of one chunk. Reset it for each chunk; names
/// and templates are parsed once per chunk and reused by every record that refers to
/// them. Errors never throw out of it: each call reports its own.
class ChunkDecoder {
 public:
  ChunkDecoder();
  ~ChunkDecoder();
  ChunkDecoder(const ChunkDecoder&) = delete;
  ChunkDecoder& operator=(const ChunkDecoder&) = delete;

  /// chunk: a whole chunk, or what a truncated file holds of one. The bytes must outlive
  /// the calls below.
  void Reset(std::span<const std::uint8_t> chunk);

  /// eventXml: a record's binary XML, a sub-span of the chunk. Appends the event XML
  /// as the Event Log API renders it. False with a reason for damaged data (out may
  /// then hold a partial rendering).
  bool RenderXml(std::span<const std::uint8_t> eventXml, std::string& out, std::string* error);
  bool RenderXml(std::span<const std::uint8_t> eventXml, TextBuffer& out, std::string* error);
  /// The same walk, reading the values that callers test.
  bool ReadValues(std::span<const std::uint8_t> eventXml, EventValues& values, std::string* error);
  /// The same walk to any sink.
  bool Walk(std::span<const std::uint8_t> eventXml, EventSink& sink, std::string* error);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

/// Writes event XML as the Event Log API renders it: no whitespace between elements,
/// single-quoted attributes, empty elements as "<name/>".
class XmlWriter final : public EventSink {
 public:
  explicit XmlWriter(TextBuffer& out);
  void StartElement(std::string_view name) override;
  void Attribute(std::string_view name, std::string_view value) override;
  void PlainAttribute(std::string_view name, std::string_view value) override;
  void CloseStartTag() override;
  void EndElement(std::string_view name, bool empty) override;
  void Text(std::string_view text) override;
  void Literal(std::string_view raw, std::string_view escaped) override;
  void PlainText(std::string_view text) override;
  void Utf16Text(const std::uint8_t* units, std::size_t count) override;
  void CharRef(std::uint16_t codeUnit) override;
  void EntityRef(std::string_view name) override;
  void CData(std::string_view text) override;
  void ProcessingInstruction(std::string_view target, std::string_view data) override;

  /// StartElement and EndElement of a non-empty element with the markup around the
  /// name given in place: "<name", "</name>".
  void StartTag(std::string_view open);
  void EndTag(std::string_view close);
  /// The event XML written so far. Attribute values are put together in it directly
  /// and escaped afterwards with EscapeFrom when they need it.
  TextBuffer& Output() { return out_; }
  /// Escapes for XML what was written from start on.
  void EscapeFrom(std::size_t start);
  /// PlainText of a single value that is neither a string nor an array, written
  /// without a copy in between.
  void PlainValue(std::uint8_t type, std::span<const std::uint8_t> data);
  /// Whether the event has grown past the size any event may have.
  bool PastLimit() const { return out_.size() > limit_; }

 private:
  // Fails when more bytes would take the event past its limit.
  void Room(std::size_t more) const;

  TextBuffer& out_;
  std::size_t limit_;  // the size past which the event counts as too large
  std::string tail_;   // escaping scratch
};

/// Fills EventValues from the event's System, EventData and UserData elements.
class ValueReader final : public EventSink {
 public:
  explicit ValueReader(EventValues& values) : v_(values) {}
  void StartElement(std::string_view name) override;
  void Attribute(std::string_view name, std::string_view value) override;
  void CloseStartTag() override {}
  void EndElement(std::string_view name, bool empty) override;
  void Text(std::string_view text) override;
  void Utf16Text(const std::uint8_t* units, std::size_t count) override;
  void CharRef(std::uint16_t codeUnit) override;
  void EntityRef(std::string_view name) override;
  void CData(std::string_view text) override { Text(text); }
  void ProcessingInstruction(std::string_view, std::string_view) override {}

 private:
  enum class Section { None, System, EventData, UserData, Other };
  EventValues& v_;
  int depth_ = 0;
  Section section_ = Section::None;
  std::string_view field_;     // System child being read
  std::string text_;           // text of the element being read
  std::string dataName_;       // Name of the EventData value being read
  bool leaf_ = false;          // UserData element without child elements so far
};

}  // namespace platform::evtx
