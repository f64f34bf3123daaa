#include "platform/evtx/BinXml.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform::evtx;

namespace {

std::string Render(std::uint8_t type, std::vector<std::uint8_t> bytes) {
  std::string out;
  AppendValueText(out, type, bytes);
  return out;
}

TEST(BinXmlTest, ValuesRenderAsTheEventLogApiDoes) {
  const struct {
    std::uint8_t type;
    std::vector<std::uint8_t> bytes;
    const char* text;
  } cases[] = {
      {kStringType, {'A', 0, 0xE9, 0, 0, 0}, "A\xC3\xA9"},
      {kAnsiStringType, {'h', 'i', 0}, "hi"},
      {kInt8Type, {0xFF}, "-1"},
      {kUInt8Type, {0xFF}, "255"},
      {kInt16Type, {0xFE, 0xFF}, "-2"},
      {kUInt16Type, {0x34, 0x12}, "4660"},
      {kInt32Type, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
      {kUInt32Type, {0x10, 0x27, 0, 0}, "10000"},
      {kUInt64Type, {1, 0, 0, 0, 1, 0, 0, 0}, "4294967297"},
      {kBoolType, {1, 0, 0, 0}, "true"},
      {kBoolType, {0, 0, 0, 0}, "false"},
      {kHexInt32Type, {0xAF, 0xD3, 0x19, 0}, "0x19d3af"},
      {kHexInt64Type, {0, 0, 0, 0, 0, 0, 0x80, 0}, "0x80000000000000"},
      {kSizeTType, {0x10, 0, 0, 0}, "0x10"},
      {kBinaryType, {0x0A, 0xFF}, "0AFF"},
      {kGuidType,
       {0xD1, 0x08, 0x59, 0x55, 0xD7, 0xA6, 0x95, 0x46, 0x8E, 0x1E, 0x26, 0x93, 0x1D, 0x20, 0x12, 0xF4},
       "{555908D1-A6D7-4695-8E1E-26931D2012F4}"},
      {kSidType, {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}, "S-1-5-18"},
      {kFileTimeType, {0x4F, 0x87, 0x10, 0x02, 0x30, 0x89, 0xCB, 0x01}, "2010-11-21T03:55:59.6264271Z"},
      {kSysTimeType, {0xDA, 0x07, 11, 0, 0, 0, 21, 0, 3, 0, 55, 0, 59, 0, 0x72, 0x02}, "2010-11-21T03:55:59.6260000Z"},
      {kStringType | kArrayFlag, {'a', 0, 0, 0, 'b', 0, 0, 0}, "a, b"},
      {kUInt16Type | kArrayFlag, {1, 0, 2, 0}, "1, 2"},
      {kNullType, {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.type, c.bytes), c.text) << int(c.type);
}

TEST(BinXmlTest, XmlEscapingKeepsMarkupIntact) {
  std::string out;
  AppendXmlEscaped(out, std::string("a<b>&'\"\x01\tc", 10));
  EXPECT_EQ(out, "a&lt;b&gt;&amp;&apos;&quot;&#1;\tc");
}

TEST(BinXmlTest, IncompleteSidIsReportedNotRead) {
  std::string out;
  EXPECT_FALSE(AppendSidText(out, std::vector<std::uint8_t>{1, 2, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}));
}

// A hand-made chunk and the bytes of a record in it.
struct OneRecordChunk {
  std::vector<std::uint8_t> bytes;
  std::span<const std::uint8_t> record;
};

// Hand-made chunk: a record whose fragment holds a template that is defined in place,
// with an optional substitution left empty (its element is dropped), a string array
// (its element repeats), an attribute whose optional value is absent (dropped), and a
// second record that refers back to the same template.
class HandChunk {
 public:
  explicit HandChunk(std::size_t size = 4096) : bytes_(size, 0) { pos_ = 512; }

  std::uint32_t Pos() const { return pos_; }
  void U8(std::uint8_t v) { bytes_[pos_++] = v; }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void Utf16(const std::string& s) {
    for (char c : s) U16(static_cast<std::uint8_t>(c));
  }
  // Returns where the name is kept, for later references to it.
  std::uint32_t NameInPlace(const std::string& s) {
    const std::uint32_t at = Pos() + 4;
    U32(at);
    U32(0);  // next name offset
    U16(0);  // hash
    U16(static_cast<std::uint16_t>(s.size()));
    Utf16(s);
    U16(0);
    return at;
  }
  std::uint32_t Open(const std::string& name, bool attrs, bool dependency) {
    U8(attrs ? 0x41 : 0x01);
    if (dependency) U16(0xFFFF);
    U32(0);
    const std::uint32_t at = NameInPlace(name);
    if (attrs) U32(0);
    return at;
  }
  // A record fragment with a template instance whose definition follows in place, up
  // to the definition's own fragment header; EndDefinition sets its size. Returns the
  // definition's offset.
  std::uint32_t BeginInstanceInPlace(std::uint32_t id) {
    U8(0x0f); U8(1); U8(1); U8(0);
    U8(0x0c); U8(1); U32(id);
    const std::uint32_t definition = Pos() + 4;
    U32(definition);
    U32(0);                                 // next definition
    for (int i = 0; i < 16; ++i) U8(0);     // identifier
    sizeAt_ = Pos();
    U32(0);
    bodyStart_ = Pos();
    U8(0x0f); U8(1); U8(1); U8(0);
    return definition;
  }
  void EndDefinition() {
    const std::uint32_t size = Pos() - bodyStart_;
    bytes_[sizeAt_] = static_cast<std::uint8_t>(size);
    bytes_[sizeAt_ + 1] = static_cast<std::uint8_t>(size >> 8);
  }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  // The chunk as written so far, with the record from first to here.
  OneRecordChunk Take(std::uint32_t first) const {
    OneRecordChunk out{bytes_, {}};
    out.record = std::span<const std::uint8_t>(out.bytes).subspan(first, pos_ - first);
    return out;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t pos_;
  std::uint32_t sizeAt_ = 0;
  std::uint32_t bodyStart_ = 0;
};

void WriteInstanceValues(HandChunk& c, bool withLevel, const std::string& data) {
  // values: 0 Level (UInt8, optional), 1 Data (string array), 2 UserID (SID, optional)
  c.U32(3);
  c.U16(withLevel ? 1 : 0);
  c.U8(withLevel ? kUInt8Type : kNullType);
  c.U8(0);
  c.U16(static_cast<std::uint16_t>(data.size() * 2));
  c.U8(kStringType | kArrayFlag);
  c.U8(0);
  c.U16(0);
  c.U8(kNullType);
  c.U8(0);
  if (withLevel) c.U8(4);
  for (char ch : data) c.U16(ch == '|' ? 0 : static_cast<std::uint8_t>(ch));
}

TEST(BinXmlTest, TemplatesSubstitutionsAndBackReferences) {
  HandChunk c;
  const std::uint32_t first = c.Pos();
  const std::uint32_t definition = c.BeginInstanceInPlace(7);
  c.Open("Event", false, true);
  c.U8(0x02);
  c.Open("Level", false, true);
  c.U8(0x02);
  c.U8(0x0e); c.U16(0); c.U8(kUInt8Type);
  c.U8(0x04);
  c.Open("Data", true, true);
  c.U8(0x06); c.NameInPlace("Name");
  c.U8(0x05); c.U8(kStringType); c.U16(1); c.Utf16("x");
  c.U8(0x02);
  c.U8(0x0d); c.U16(1); c.U8(kStringType | kArrayFlag);
  c.U8(0x04);
  c.Open("Security", true, true);
  c.U8(0x06); c.NameInPlace("UserID");
  c.U8(0x0e); c.U16(2); c.U8(kSidType);
  c.U8(0x03);
  c.U8(0x08); c.U16(0x41);  // character reference between elements
  c.U8(0x04);
  c.U8(0x00);
  c.EndDefinition();
  WriteInstanceValues(c, true, "a|b|");
  c.U8(0x00);
  const std::uint32_t firstEnd = c.Pos();

  const std::uint32_t second = c.Pos();
  c.U8(0x0f); c.U8(1); c.U8(1); c.U8(0);
  c.U8(0x0c); c.U8(1); c.U32(7); c.U32(definition);  // back-reference
  WriteInstanceValues(c, false, "z");
  c.U8(0x00);
  const std::uint32_t secondEnd = c.Pos();

  std::vector<std::uint8_t> chunk(c.Bytes().begin(), c.Bytes().end());

  ChunkDecoder decoder;
  decoder.Reset(chunk);
  std::string xml, error;
  ASSERT_TRUE(decoder.RenderXml(std::span<const std::uint8_t>(chunk).subspan(first, firstEnd - first), xml, &error))
      << error;
  EXPECT_EQ(xml,
            "<Event><Level>4</Level><Data Name='x'>a</Data><Data Name='x'>b</Data><Security/>&#65;</Event>");
  xml.clear();
  ASSERT_TRUE(
      decoder.RenderXml(std::span<const std::uint8_t>(chunk).subspan(second, secondEnd - second), xml, &error))
      << error;
  EXPECT_EQ(xml, "<Event><Data Name='x'>z</Data><Security/>&#65;</Event>");

  // Every cut of the first record fails cleanly.
  for (std::uint32_t cut = 1; cut < firstEnd - first - 1; ++cut) {
    xml.clear();
    decoder.Reset(chunk);
    decoder.RenderXml(std::span<const std::uint8_t>(chunk).subspan(first, cut), xml, &error);
  }
}

// Attributes between fixed markup: one joining a value with literal text and a character
// reference (its parts escaped once, as one value), one holding a value alone (escaped),
// one whose value is absent (dropped) and one holding binary XML (left empty). The
// element-by-element walk of any sink gives the same XML as the writer's own.
TEST(BinXmlTest, AttributesHoldingValuesAndLiteralText) {
  HandChunk c;
  const std::uint32_t first = c.Pos();
  c.BeginInstanceInPlace(9);
  c.Open("Event", false, true);
  c.U8(0x02);
  c.Open("E", true, true);
  c.U8(0x06); c.NameInPlace("A");
  c.U8(0x0d); c.U16(0); c.U8(kStringType);
  c.U8(0x05); c.U8(kStringType); c.U16(3); c.Utf16("<q>");
  c.U8(0x08); c.U16('&');
  c.U8(0x06); c.NameInPlace("B");
  c.U8(0x05); c.U8(kStringType); c.U16(2); c.Utf16("'1");
  c.U8(0x06); c.NameInPlace("C");
  c.U8(0x0d); c.U16(0); c.U8(kStringType);
  c.U8(0x06); c.NameInPlace("D");
  c.U8(0x0e); c.U16(1); c.U8(kStringType);
  c.U8(0x06); c.NameInPlace("G");
  c.U8(0x0d); c.U16(2); c.U8(kBinXmlType);
  c.U8(0x02);
  c.Open("F", false, true);
  c.U8(0x03);
  c.U8(0x05); c.U8(kStringType); c.U16(3); c.Utf16("x<y");
  c.U8(0x04);
  c.U8(0x04);
  c.U8(0x00);
  c.EndDefinition();
  c.U32(3);
  c.U16(6); c.U8(kStringType); c.U8(0);
  c.U16(0); c.U8(kNullType); c.U8(0);
  c.U16(1); c.U8(kBinXmlType); c.U8(0);
  c.Utf16("a&b");
  c.U8(0x00);  // the binary XML value: an end of fragment
  c.U8(0x00);
  const auto [chunk, record] = c.Take(first);

  ChunkDecoder decoder;
  decoder.Reset(chunk);
  std::string xml, error;
  ASSERT_TRUE(decoder.RenderXml(record, xml, &error)) << error;
  const std::string expected =
      "<Event><E A='a&amp;b&lt;q&gt;&amp;' B='&apos;1' C='a&amp;b' G=''><F/>x&lt;y</E></Event>";
  EXPECT_EQ(xml, expected);
  TextBuffer walked;
  XmlWriter writer(walked);
  ASSERT_TRUE(decoder.Walk(record, writer, &error)) << error;
  EXPECT_EQ(walked.View(), expected);
}

// A chunk holding one record of a template <Event><NAME>{0}</NAME></Event> that is
// defined in place after `padding` bytes; the value is a string.
OneRecordChunk MakeOneRecordChunk(const std::string& name, std::uint32_t padding, const std::string& value) {
  HandChunk c;
  for (std::uint32_t i = 0; i < padding; ++i) c.U8(0);
  const std::uint32_t first = c.Pos();
  c.BeginInstanceInPlace(3);  // every template here has the same identifier
  c.Open("Event", false, true);
  c.U8(0x02);
  c.Open(name, false, true);
  c.U8(0x02);
  c.U8(0x0d); c.U16(0); c.U8(kStringType);
  c.U8(0x04);
  c.U8(0x04);
  c.U8(0x00);
  c.EndDefinition();
  c.U32(1);
  c.U16(static_cast<std::uint16_t>(2 * value.size())); c.U8(kStringType); c.U8(0);
  c.Utf16(value);
  c.U8(0x00);
  return c.Take(first);
}

// One decoder going from chunk to chunk: a template is known again wherever its chunk
// keeps its names, and a template laid out alike but naming other elements (or the
// same offsets holding other names) is never taken for it.
TEST(BinXmlTest, TemplatesAreKnownAgainInLaterChunksOnlyWhenTheyMatch) {
  const OneRecordChunk chunks[] = {
      MakeOneRecordChunk("Alpha", 0, "1"),
      MakeOneRecordChunk("Bravo", 0, "2"),   // same offsets, other name
      MakeOneRecordChunk("Alpha", 40, "3"),  // same template, moved
      MakeOneRecordChunk("Alphb", 0, "4"),
  };
  const char* expected[] = {
      "<Event><Alpha>1</Alpha></Event>",
      "<Event><Bravo>2</Bravo></Event>",
      "<Event><Alpha>3</Alpha></Event>",
      "<Event><Alphb>4</Alphb></Event>",
  };
  ChunkDecoder decoder;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(chunks); ++i) {
      decoder.Reset(chunks[i].bytes);
      std::string xml, error;
      ASSERT_TRUE(decoder.RenderXml(chunks[i].record, xml, &error)) << error;
      EXPECT_EQ(xml, expected[i]);
      EventValues values;
      ASSERT_TRUE(decoder.ReadValues(chunks[i].record, values, &error)) << error;
    }
  }
}

// A template that names one long name thousands of times: its event would pass the
// size any event may have, and rendering it fails on that instead of filling memory.
TEST(BinXmlTest, AnEventPastTheSizeLimitIsRefused) {
  HandChunk c(65536);
  const std::uint32_t first = c.Pos();
  c.BeginInstanceInPlace(5);
  c.Open("Event", false, true);
  c.U8(0x02);
  // The first element keeps the name in place; the others refer back to it.
  const std::uint32_t defined = c.Open(std::string(16000, 'n'), false, true);
  c.U8(0x03);
  while (c.Pos() + 16 < 65536 - 64) {
    c.U8(0x01); c.U16(0xFFFF); c.U32(0); c.U32(defined); c.U8(0x03);
  }
  c.U8(0x04);
  c.U8(0x00);
  c.EndDefinition();
  c.U32(0);
  c.U8(0x00);
  const auto [chunk, record] = c.Take(first);

  ChunkDecoder decoder;
  decoder.Reset(chunk);
  std::string xml, error;
  EXPECT_FALSE(decoder.RenderXml(record, xml, &error));
  EXPECT_EQ(error, "rendered event is too large");
  TextBuffer walked;
  XmlWriter writer(walked);
  EXPECT_FALSE(decoder.Walk(record, writer, &error));
  EXPECT_EQ(error, "rendered event is too large");
}

TEST(BinXmlTest, RecordOutsideTheChunkIsRefused) {
  std::vector<std::uint8_t> chunk(1024, 0);
  std::vector<std::uint8_t> other(16, 0x0f);
  ChunkDecoder decoder;
  decoder.Reset(chunk);
  std::string xml, error;
  EXPECT_FALSE(decoder.RenderXml(other, xml, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
