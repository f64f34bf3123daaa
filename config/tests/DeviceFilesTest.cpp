/*
 * Tests the pair of binary device files the syslog relay reads. WriteSyslogDeviceFiles turns a
 * list of name and address pairs into an address file and a name file, LoadDeviceTable reads both
 * back into a DeviceTable, and FindDevice looks up an address value in it. Each test works in its
 * own temporary folder, which TearDown removes. The cases cover the byte layout, address parsing,
 * the writer's limits, keeping the old pair when a write fails, rejecting malformed files, and a
 * full-size round trip.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/DeviceTable.h"
#include "config/SyslogDeviceFiles.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempSite.h"

namespace fs = std::filesystem;
using namespace vardel;

namespace {
class DeviceFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = testing_support::MakeTempFolder("vardel-dev-"); }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path Addresses() const { return folder_ / "syslog.dat"; }
  fs::path Names() const { return folder_ / "syslogex.dat"; }
  std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path folder_;
};

// Builds count devices named devN. The last three address fields come from the index in base 256,
// so addresses stay distinct; index 49999 gives 195 and 79 as the last two fields.
std::vector<SyslogDevice> Many(std::size_t count) {
  std::vector<SyslogDevice> devices;
  for (std::size_t i = 0; i < count; ++i)
    devices.push_back({"dev" + std::to_string(i), "10." + std::to_string(i / 65536 % 256) + "." +
                                                      std::to_string(i / 256 % 256) + "." + std::to_string(i % 256)});
  return devices;
}
}  // namespace

// The address file is a four-byte little-endian count followed by each device's four fields as
// bytes, in typed order. The name file repeats the count, then gives each name as a four-byte
// length and its bytes with no terminator. Two devices give 4 + 2*4 = 12 and 4 + (4+2) + (4+7) =
// 21 bytes, and an empty list writes only the count to each file.
TEST_F(DeviceFilesTest, LayoutIsCountThenAddressesAndLengthPrefixedNames) {
  ASSERT_TRUE(WriteSyslogDeviceFiles({{"sw", "192.168.1.20"}, {"router1", "010.0.0.1"}}, Addresses(), Names()));
  EXPECT_EQ(Bytes(Addresses()), std::string("\x02\0\0\0\xC0\xA8\x01\x14\x0A\0\0\x01", 12));
  EXPECT_EQ(Bytes(Names()), std::string("\x02\0\0\0\x02\0\0\0sw\x07\0\0\0router1", 21));

  ASSERT_TRUE(WriteSyslogDeviceFiles({}, Addresses(), Names()));
  EXPECT_EQ(Bytes(Addresses()), std::string("\0\0\0\0", 4));
  EXPECT_EQ(Bytes(Names()), std::string("\0\0\0\0", 4));
}

// Exactly four decimal fields of 0 to 255 are packed with the first field in the low byte, and
// leading zeros are still read as decimal. A hex field, a field of 256, three or five fields, or
// empty text all give all ones.
TEST_F(DeviceFilesTest, AddressesAreDecimalFieldsOrAllOnes) {
  struct Case { const char* typed; std::uint32_t bytes; } cases[] = {
      {"192.168.1.20", 0x1401A8C0}, {"010.0.0.1", 0x0100000A}, {"0x10.0.0.1", 0xFFFFFFFF},
      {"256.1.1.1", 0xFFFFFFFF},    {"1.2.3", 0xFFFFFFFF},     {"1.2.3.4.5", 0xFFFFFFFF}, {"", 0xFFFFFFFF}};
  for (auto c : cases) EXPECT_EQ(DeviceAddressValue(c.typed), c.bytes) << c.typed;
}

// The limits are 99 bytes per name and 50000 devices, and an empty address path also fails. The
// refused calls leave the files from the 99-byte write in place.
TEST_F(DeviceFilesTest, TheWriterRefusesWhatTheRelayCannotLoad) {
  std::string name99(99, 'n'), name100(100, 'n');
  EXPECT_TRUE(WriteSyslogDeviceFiles({{name99, "1.1.1.1"}}, Addresses(), Names()));
  EXPECT_FALSE(WriteSyslogDeviceFiles({{name100, "1.1.1.1"}}, Addresses(), Names()));
  EXPECT_FALSE(WriteSyslogDeviceFiles(Many(50001), Addresses(), Names()));
  EXPECT_FALSE(WriteSyslogDeviceFiles({}, "", Names()));
  // The refused writes left the last good files in place.
  DeviceTable table;
  ASSERT_TRUE(LoadDeviceTable(Addresses(), Names(), &table));
  EXPECT_EQ(table.names, std::vector<std::string>{name99});
}

// A write that fails part-way, for a missing folder or a full disk, leaves the old pair of
// files, which the relay still loads: never a new address file beside an old name file.
TEST_F(DeviceFilesTest, AFailedWriteLeavesTheOldPairWhole) {
  // The 120 names of 90 bytes make a new name file of 4 + 120*94 bytes against an address file of
  // 4 + 120*4 = 484 bytes, so the name file is the part that does not fit on the filled disk.
  const std::vector<SyslogDevice> old = {{"old-switch", "10.1.1.1"}};
  std::vector<SyslogDevice> many;
  for (int i = 0; i < 120; ++i) many.push_back({std::string(90, 'a' + i % 26), "10.2.0." + std::to_string(i)});
  // Returns empty text when the folder holds a loadable old one-device pair and no file whose name
  // contains .new. Otherwise it returns the reason, which EXPECT_EQ then prints.
  auto expectOldPair = [&](const fs::path& addresses, const fs::path& names) -> std::string {
    DeviceTable table;
    if (!LoadDeviceTable(addresses, names, &table)) return "the relay cannot load the files left behind";
    if (table.names != std::vector<std::string>{"old-switch"}) return "the files left behind are not the old pair";
    for (const auto& entry : fs::directory_iterator(addresses.parent_path()))
      if (entry.path().filename().string().find(".new") != std::string::npos) return "a file written aside was left";
    return "";
  };

  // The new name file's folder is missing.
  ASSERT_TRUE(WriteSyslogDeviceFiles(old, Addresses(), Names()));
  EXPECT_FALSE(WriteSyslogDeviceFiles(many, Addresses(), folder_ / "missing" / "syslogex.dat"));
  EXPECT_EQ(expectOldPair(Addresses(), Names()), "");

  // The disk has room for the new address file but not for the new name file.
  const fs::path disk = folder_ / "disk";
  std::string why;
  // RunOnSmallDisk returns no value when no small disk can be mounted, with the reason in why, and
  // the test is then skipped. Otherwise it returns the lambda's text.
  auto failure = testing_support::RunOnSmallDisk(64 * 1024, disk, [&]() -> std::string {
    if (!WriteSyslogDeviceFiles(old, disk / "syslog.dat", disk / "syslogex.dat")) return "the first write failed";
    if (!testing_support::FillDisk(disk, 4096)) return "the disk never filled";
    if (WriteSyslogDeviceFiles(many, disk / "syslog.dat", disk / "syslogex.dat")) return "the write on a full disk passed";
    return expectOldPair(disk / "syslog.dat", disk / "syslogex.dat");
  }, &why);
  if (!failure) GTEST_SKIP() << "no small disk can be mounted here: " << why;
  EXPECT_EQ(*failure, "");
}

// Each case writes raw files and loads them into a table that already holds one previous entry. A
// good load replaces that entry; a failed load must leave it untouched, so a bad pair never partly
// replaces the table. Loads fail on a count above 50000, a 100-byte name, either file shorter than
// its count requires, differing counts, or a name file with no count.
TEST_F(DeviceFilesTest, LoadEdgeCases) {
  struct Case {
    const char* what;
    std::string addresses, names;
    bool loads;
    std::size_t count;
  } cases[] = {
      {"empty set", std::string("\0\0\0\0", 4), std::string("\0\0\0\0", 4), true, 0},
      {"one device", std::string("\1\0\0\0\x7F\0\0\x05", 8), std::string("\1\0\0\0\3\0\0\0abc", 11), true, 1},
      {"count above 50000", std::string("\x51\xC3\0\0", 4), std::string("\0\0\0\0", 4), false, 0},
      {"name of 100 bytes", std::string("\1\0\0\0\1\2\3\4", 8), std::string("\1\0\0\0\x64\0\0\0", 8) + std::string(100, 'x'),
       false, 0},
      {"truncated address file", std::string("\2\0\0\0\1\2\3\4", 8), std::string("\2\0\0\0\1\0\0\0a\1\0\0\0b", 14), false,
       0},
      {"truncated name", std::string("\1\0\0\0\1\2\3\4", 8), std::string("\1\0\0\0\5\0\0\0ab", 10), false, 0},
      {"short count", std::string("\1\0", 2), std::string("\0\0\0\0", 4), false, 0},
      {"name file of another count", std::string("\1\0\0\0\1\2\3\4", 8),
       std::string("\2\0\0\0\1\0\0\0a\1\0\0\0b", 14), false, 0},
      {"names beside an empty address file", std::string("\0\0\0\0", 4), std::string("\1\0\0\0\1\0\0\0a", 9),
       false, 0},
      {"name file without a count", std::string("\0\0\0\0", 4), std::string(), false, 0},
  };
  for (const auto& c : cases) {
    std::ofstream(Addresses(), std::ios::binary) << c.addresses;
    std::ofstream(Names(), std::ios::binary) << c.names;
    DeviceTable table;
    table.names = {"previous"};
    table.addresses = {1};
    EXPECT_EQ(LoadDeviceTable(Addresses(), Names(), &table), c.loads) << c.what;
    if (c.loads)
      EXPECT_EQ(table.addresses.size(), c.count) << c.what;
    else
      EXPECT_EQ(table.names, std::vector<std::string>{"previous"}) << c.what;
  }
  DeviceTable table;
  EXPECT_FALSE(LoadDeviceTable(folder_ / "missing", Names(), &table));
}

// Fills the 50000-device limit and gives device 7 the same address as device 3. FindDevice returns
// the first index holding an address, which is 3 here, and -1 for an address not in the table.
TEST_F(DeviceFilesTest, FiftyThousandDevicesRoundTripAndTheFirstOfTwinsWins) {
  auto devices = Many(50000);
  devices[7].address = devices[3].address;
  ASSERT_TRUE(WriteSyslogDeviceFiles(devices, Addresses(), Names()));
  DeviceTable table;
  ASSERT_TRUE(LoadDeviceTable(Addresses(), Names(), &table));
  ASSERT_EQ(table.addresses.size(), 50000u);
  EXPECT_EQ(table.names[49999], "dev49999");
  EXPECT_EQ(FindDevice(table, DeviceAddressValue(devices[3].address)), 3);
  EXPECT_EQ(FindDevice(table, DeviceAddressValue("10.0.195.79")), 49999);
  EXPECT_EQ(FindDevice(table, DeviceAddressValue("11.1.1.1")), -1);
}
