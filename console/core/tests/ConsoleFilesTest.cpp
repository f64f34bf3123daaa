// SavedFilters.dat and Backup.dat byte for byte, and the suppression test.
#include "console/core/BackupFile.h"
#include "console/core/SuppressionFilters.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/core/FileAside.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

// Reads the file's bytes whole and unchanged.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only the name is set. With the defaults (no date range, mask 0, EventID -1, empty texts) such a
// filter matches nothing.
SuppressionFilter Filter(std::string name) {
  SuppressionFilter f;
  f.FilterName = std::move(name);
  return f;
}

class ConsoleFilesTest : public ::testing::Test {
 protected:
  // Each test gets a fresh folder, which is removed with everything in it afterwards.
  void SetUp() override { folder_ = testing_support::MakeTempFolder("console-files"); }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(ConsoleFilesTest, FilterRecordLayout) {
  SuppressionFilter f = Filter("Disk");
  f.FilterByDate = -1;
  f.BeginDate = 39512.5;
  f.EndDate = 39513.25;
  f.TypeMask = kTypeWarning | kTypeError;
  f.Source = "Src";
  f.Category = "Cat";
  f.User = "USER";
  f.Computer = "SRV1";
  f.EventID = 1000;
  const auto bytes = EncodeFilterRecord(f);
  ASSERT_EQ(bytes.size(), kFilterRecordSize);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 50), "Disk" + std::string(46, ' '));
  // FilterByDate -1 as a little-endian int16 is two 0xFF bytes at offset 50.
  EXPECT_EQ(bytes[50], 0xFF);
  EXPECT_EQ(bytes[51], 0xFF);
  // The mask 6 is Warning 2 plus Error 4.
  EXPECT_EQ(bytes[68], 6);
  EXPECT_EQ(std::string(bytes.begin() + 72, bytes.begin() + 75), "Src");
  EXPECT_EQ(std::string(bytes.begin() + 202, bytes.begin() + 206), "SRV1");
  // 1000 is 0x03E8, stored low byte first.
  EXPECT_EQ(bytes[232], 0xE8);
  EXPECT_EQ(bytes[233], 0x03);
  const SuppressionFilter back = DecodeFilterRecord(bytes);
  EXPECT_EQ(StripNulls(back.FilterName), "Disk");
  EXPECT_EQ(back.FilterByDate, -1);
  EXPECT_DOUBLE_EQ(back.BeginDate, 39512.5);
  EXPECT_EQ(back.TypeMask, 6);
  EXPECT_EQ(back.EventID, 1000);
  // A text longer than its field is cut on a character boundary.
  f.Source = std::string(29, 'x') + "\xC3\xA9";
  const auto cut = EncodeFilterRecord(f);
  // The text is 31 bytes for a 30-byte field. The cut at 30 falls inside the two-byte character,
  // so 29 bytes stay and one blank fills the field.
  EXPECT_EQ(std::string(cut.begin() + 72, cut.begin() + 102), std::string(29, 'x') + " ");
}

TEST_F(ConsoleFilesTest, SavedFiltersRoundTripByteForByte) {
  const auto path = folder_ / "SavedFilters.dat";
  {
    SuppressionFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.SlotCount(), 0);
    ASSERT_TRUE(file.WriteSlot(1, Filter("one")));
    ASSERT_TRUE(file.WriteSlot(2, Filter("two")));
    ASSERT_TRUE(file.WriteSlot(3, Filter("three")));
    // Slot 2 is overwritten with the deleted-slot record, so four slots of 448 bytes remain, 1792
    // in all.
    ASSERT_TRUE(file.WriteSlot(2, FreeSlotRecord()));
    ASSERT_TRUE(file.WriteSlot(4, Filter("four")));
  }
  const std::string original = ReadAll(path);
  ASSERT_EQ(original.size(), 4 * kFilterSlotSize);
  SuppressionFile file;
  ASSERT_TRUE(file.Open(path));
  const auto filters = file.LoadSuppressionFilters();
  // The blank-named slot 2 is left out, leaving slots 1, 3 and 4.
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].Slot, 1);
  EXPECT_EQ(filters[1].Slot, 3);
  EXPECT_EQ(filters[2].Slot, 4);
  SuppressionFile copy;
  ASSERT_TRUE(copy.Open(folder_ / "copy.dat"));
  // Every slot, the deleted one too, is read and written back. The copy equals the original
  // because decoding keeps padding and writing zero-fills each slot's tail.
  for (std::int32_t k = 1; k <= file.SlotCount(); ++k) ASSERT_TRUE(copy.WriteSlot(k, *file.ReadSlot(k)));
  copy.Close();
  EXPECT_EQ(ReadAll(folder_ / "copy.dat"), original);
}

TEST_F(ConsoleFilesTest, SavedFiltersAcceptsALastSlotCutAfterItsRecord) {
  const auto path = folder_ / "SavedFilters.dat";
  {
    SuppressionFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.WriteSlot(1, Filter("one")));
    ASSERT_TRUE(file.WriteSlot(2, Filter("two")));
  }
  // 448 + 236 = 684 bytes: the second slot keeps its whole record but loses its zero tail.
  std::filesystem::resize_file(path, kFilterSlotSize + kFilterRecordSize);
  SuppressionFile file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.LoadSuppressionFilters().size(), 2u);
  EXPECT_FALSE(file.HasDamagedTail());
  file.Close();
  // 448 + 100 = 548 bytes: the second slot holds only part of a record, so one filter loads and
  // the tail counts as damaged.
  std::filesystem::resize_file(path, kFilterSlotSize + 100);
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.LoadSuppressionFilters().size(), 1u);
  EXPECT_TRUE(file.HasDamagedTail());
}

TEST(SuppressionTest, MatchingTable) {
  CurrentMessage warning;
  warning.TypeOfEvent = "Warning";
  warning.Computer = "SRV1";
  warning.Source = "DISK";
  warning.EventID = 7;
  warning.DateLogged = FromCivil({2008, 3, 5, 12, 0, 0});
  CurrentMessage error = warning;
  error.TypeOfEvent = "Error";
  CurrentMessage odd = warning;
  odd.TypeOfEvent = "Critical";
  CurrentMessage empty = warning;
  empty.TypeOfEvent = "";

  auto with = [](auto change) {
    SuppressionFilter f = Filter("f");
    change(f);
    return f;
  };
  struct Case { const char* what; SuppressionFilter filter; const CurrentMessage* message; bool suppressed; };
  // The blank name (two blanks, a NUL and a blank) strips to nothing, so that filter is ignored
  // even though its computer matches. An empty or Critical type is none of the five names, so it
  // cannot satisfy a mask but does not undo a computer match. Event ID 0 differs from the
  // message's 7.
  const Case cases[] = {
      {"name alone", Filter("f"), &warning, false},
      {"blank name", with([](auto& f) { f.FilterName = std::string("  \0 ", 4); f.Computer = "SRV1"; }), &warning, false},
      {"warning mask, warning", with([](auto& f) { f.TypeMask = kTypeWarning; }), &warning, true},
      {"warning mask, error", with([](auto& f) { f.TypeMask = kTypeWarning; }), &error, false},
      {"warning mask, no type", with([](auto& f) { f.TypeMask = kTypeWarning; }), &empty, false},
      {"computer+error mask, error", with([](auto& f) { f.Computer = "srv1"; f.TypeMask = kTypeError; }), &error, true},
      {"computer+error mask, warning", with([](auto& f) { f.Computer = "srv1"; f.TypeMask = kTypeError; }), &warning, false},
      {"computer+error mask, other type", with([](auto& f) { f.Computer = "srv1"; f.TypeMask = kTypeError; }), &odd, true},
      {"source whole, same", with([](auto& f) { f.Source = "Disk"; }), &warning, true},
      {"source whole, prefix", with([](auto& f) { f.Source = "Dis"; }), &warning, false},
      {"source whole, longer", with([](auto& f) { f.Source = "Disk2"; }), &warning, false},
      {"event id 0", with([](auto& f) { f.EventID = 0; }), &warning, false},
      {"event id 7", with([](auto& f) { f.EventID = 7; }), &warning, true},
      {"event id any", with([](auto& f) { f.EventID = -1; }), &warning, false},
      {"date range to the second", with([](auto& f) {
         // The end equals the message's 12:00:00 exactly, and the range includes its ends.
         f.FilterByDate = -1;
         f.BeginDate = ToSerialDate(FromCivil({2008, 3, 5, 0, 0, 0}));
         f.EndDate = ToSerialDate(FromCivil({2008, 3, 5, 12, 0, 0}));
       }), &warning, true},
      {"date range a second late", with([](auto& f) {
         f.FilterByDate = -1;
         f.BeginDate = ToSerialDate(FromCivil({2008, 3, 5, 0, 0, 0}));
         // An end one second earlier leaves the message outside the range.
         f.EndDate = ToSerialDate(FromCivil({2008, 3, 5, 11, 59, 59}));
       }), &warning, false},
  };
  // Each filter is tested alone in a one-element list.
  for (const Case& c : cases) EXPECT_EQ(IsMessageSuppressed({c.filter}, *c.message), c.suppressed) << c.what;
}

TEST_F(ConsoleFilesTest, BackupRoundTripByteForByte) {
  SyslogStore store;
  const std::string texts[] = {std::string("Date: 3/5/2008 2:03:09 PM\r\nAlarm Name: A\r\nx"),
                               std::string("Date: 3/6/2008 2:03:09 PM\r\nAlarm Name: B\r\ny")};
  // TakeSlot then Store fills slots 0 and 1.
  for (const std::string& text : texts) store.Store(store.TakeSlot(), text);
  std::string error;
  const auto path = folder_ / "Backup.dat";
  ASSERT_TRUE(SaveBackupFile(path, store, error)) << error;
  const std::string bytes = ReadAll(path);
  // The first record begins with its text's length in five digits: the first text is 43 bytes, so
  // the record starts 00043.
  EXPECT_EQ(bytes.substr(0, 5), "000" + std::to_string(texts[0].size()));
  const BackupRecords records = DecodeBackupRecords(bytes);
  EXPECT_TRUE(records.problems.empty());
  ASSERT_EQ(records.texts.size(), 2u);
  SyslogStore again;
  for (const std::string& text : records.texts) again.Store(again.TakeSlot(), text);
  // Decoding, storing in a fresh store and encoding again reproduces the file byte for byte.
  EXPECT_EQ(EncodeBackupRecords(again), bytes);
  // A successful save leaves no file at the aside path.
  EXPECT_FALSE(std::filesystem::exists(platform::AsidePath(path)));
}

TEST_F(ConsoleFilesTest, BackupTrimsBlanksAndNulsAndSkipsEmptySlots) {
  SyslogStore store;
  store.Store(store.TakeSlot(), "  ");
  store.Store(store.TakeSlot(), std::string("  Date: 3/5/2008 1:00:00 AM\0 tail  ", 35));
  // The blank-only slot gives no record. The other loses its NUL and outer blanks, leaving 30
  // bytes, hence 00030.
  EXPECT_EQ(EncodeBackupRecords(store), "00030Date: 3/5/2008 1:00:00 AM tail");
}

TEST(BackupFileTest, DamagedRecords) {
  const std::string good = "Date: 3/5/2008 1:00:00 AM text";
  // The good text is 30 bytes, so its record starts 00030.
  const std::string goodRecord = "000" + std::to_string(good.size()) + good;
  struct Case { std::string bytes; std::size_t texts; std::size_t problems; };
  // A 5-byte record "short" counts as a problem, yet the good record after it is still read,
  // giving 2 texts. A length field with a non-digit, a length of 99 with 3 bytes left, or a
  // three-byte stub each give one problem after the first good record. Empty input gives nothing
  // and no problem.
  const Case cases[] = {
      {goodRecord + "00005short" + goodRecord, 2, 1},
      {goodRecord + "12x45", 1, 1},
      {goodRecord + "00099cut", 1, 1},
      {goodRecord + "000", 1, 1},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    const BackupRecords r = DecodeBackupRecords(c.bytes);
    EXPECT_EQ(r.texts.size(), c.texts) << c.bytes;
    EXPECT_EQ(r.problems.size(), c.problems) << c.bytes;
  }
}

TEST_F(ConsoleFilesTest, BackupSaveReplacesTheFileWithoutDeletingItFirst) {
  const auto path = folder_ / "Backup.dat";
  { std::ofstream(path) << "00025Date: 1/1/2008 old record"; }
  SyslogStore store;
  store.Store(store.TakeSlot(), "Date: 3/5/2008 1:00:00 AM new");
  // A save that cannot write its temporary file leaves the old file as it was.
  std::filesystem::create_directory(platform::AsidePath(path));
  std::string error;
  // A directory at the aside path keeps the temporary file from being written, so the save fails
  // with error text and the old file is unchanged.
  EXPECT_FALSE(SaveBackupFile(path, store, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadAll(path), "00025Date: 1/1/2008 old record");
  std::filesystem::remove(platform::AsidePath(path));
  ASSERT_TRUE(SaveBackupFile(path, store, error));
  // With the directory gone, the new 29-byte text replaces the old one.
  EXPECT_EQ(ReadAll(path), "00029Date: 3/5/2008 1:00:00 AM new");
}

}  // namespace
}  // namespace vardel

namespace vardel {
namespace {

TEST(MessageStoresTest, SlotReuseAndGrowth) {
  SyslogStore syslog;
  // 49998 messages fill slots 0 to 49997, and the count is still below 49999, so there is no
  // doubling yet.
  for (int n = 0; n < 49998; ++n) syslog.Store(syslog.TakeSlot(), "x");
  EXPECT_EQ(syslog.HighestSlot(), 50000);
  // The 49999th message brings the count to 49999, the highest slot less one, and the store
  // doubles to 100000.
  syslog.Store(syslog.TakeSlot(), "x");
  EXPECT_EQ(syslog.HighestSlot(), 100000);
  syslog.Free(7);
  syslog.Free(3);
  // Freed slots come back in the order they were freed.
  EXPECT_EQ(syslog.TakeSlot(), 7);
  EXPECT_EQ(syslog.TakeSlot(), 3);

  NetBiosStore netBios;
  // Slot 0 is never used, so the first message takes slot 1.
  EXPECT_EQ(*netBios.Add("a"), 1);
  EXPECT_EQ(*netBios.Add("b"), 2);
  netBios.Free(1);
  // The freed slot 1 is reused before a new slot is added.
  EXPECT_EQ(*netBios.Add("c"), 1);
  while (netBios.HighestSlot() < NetBiosStore::kHighestSlot) ASSERT_TRUE(netBios.Add("d"));
  EXPECT_FALSE(netBios.Add("full"));
  // Slots 1 to 32767 all hold messages, so the count equals the highest slot.
  EXPECT_EQ(netBios.Count(), NetBiosStore::kHighestSlot);
}

TEST(MessageStoresTest, PauseRingRule) {
  PauseRing ring;
  for (int n = 1; n <= 30005; ++n) ring.Hold(std::to_string(n));
  // Texts 30001 to 30005 wrapped onto slots 1 to 5, while slot 6 still holds the 6th.
  EXPECT_EQ(ring.Slot(1), "30001");
  EXPECT_EQ(ring.Slot(5), "30005");
  EXPECT_EQ(ring.Slot(6), "6");
  const auto held = ring.TakeAll();
  ASSERT_EQ(held.size(), 30000u);
  // In slot order, slot 1 (30001) comes first and slot 30000 (30000) comes last.
  EXPECT_EQ(held.front(), "30001");
  EXPECT_EQ(held.back(), "30000");
  EXPECT_EQ(ring.PausedCount(), 0);
  // After TakeAll the count is 0, so the next text goes to slot 1 and is returned alone.
  ring.Hold("again");
  EXPECT_EQ(ring.TakeAll(), std::vector<std::string>{"again"});
}

}  // namespace
}  // namespace vardel
