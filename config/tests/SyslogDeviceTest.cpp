// The checks every program applies to a syslog device before it registers it, as a table,
// and the fields of its address.
#include "config/SyslogDevice.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vardel {
namespace {

using Fields = std::array<std::string, 4>;

// One row of the table. The label names the generated test and, through PrintTo, appears in
// failure output. The name and the four address fields go to ValidateDevice, and expected is the
// DeviceCheck it must return.
struct CheckCase {
  const char* label;
  std::string name;
  Fields fields;
  DeviceCheck expected;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.label; }


class ValidateDeviceTest : public ::testing::TestWithParam<CheckCase> {};

// Each row yields exactly one result, so rows that break several rules show which check wins. An
// empty name is reported before a bad address, and a loopback address before a name that is too
// long.
TEST_P(ValidateDeviceTest, RefusesTheFirstProblemInTheDialogsOrder) {
  EXPECT_EQ(ValidateDevice(GetParam().name, GetParam().fields), GetParam().expected);
}

// Seven two-byte characters: 14 bytes.
const std::string kSevenAccents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";

const CheckCase kCheckCases[] = {
    {"Plain", "core-switch", {"192", "168", "1", "20"}, DeviceCheck::Ok},
    {"LeadingZeroIsDecimal", "router", {"010", "0", "0", "1"}, DeviceCheck::Ok},
    {"Edges", "router", {"0", "255", "0", "255"}, DeviceCheck::Ok},
    {"LoopbackNeighbour", "router", {"127", "0", "0", "2"}, DeviceCheck::Ok},
    {"NameOfBlanks", "   ", {"10", "0", "0", "1"}, DeviceCheck::Ok},
    {"NameOf99Bytes", std::string(99, 'n'), {"10", "0", "0", "1"}, DeviceCheck::Ok},
    {"EmptyName", "", {"10", "0", "0", "1"}, DeviceCheck::NoName},
    {"EmptyNameBeforeBadAddress", "", {"300", "", "x", "1"}, DeviceCheck::NoName},
    {"EmptyField", "router", {"10", "", "0", "1"}, DeviceCheck::InvalidAddress},
    {"Above255", "router", {"300", "1", "1", "1"}, DeviceCheck::InvalidAddress},
    {"Exponent", "router", {"1e2", "1", "1", "1"}, DeviceCheck::InvalidAddress},
    {"Sign", "router", {"+5", "1", "1", "1"}, DeviceCheck::InvalidAddress},
    {"Negative", "router", {"-1", "1", "1", "1"}, DeviceCheck::InvalidAddress},
    {"LeadingBlank", "router", {" 7", "1", "1", "1"}, DeviceCheck::InvalidAddress},
    {"Hexadecimal", "router", {"0x1", "1", "1", "1"}, DeviceCheck::InvalidAddress},
    {"DecimalPoint", "router", {"1.5", "1", "1", "1"}, DeviceCheck::InvalidAddress},
    {"FourDigits", "router", {"0010", "1", "1", "1"}, DeviceCheck::InvalidAddress},
    {"Loopback", "router", {"127", "0", "0", "1"}, DeviceCheck::Loopback},
    {"LoopbackPadded", "router", {"127", "000", "0", "01"}, DeviceCheck::Loopback},
    {"NameOf100Bytes", std::string(100, 'n'), {"10", "0", "0", "1"}, DeviceCheck::NameTooLong},
    {"MultiByteNameOf99Bytes", std::string(85, 'n') + kSevenAccents, {"10", "0", "0", "1"}, DeviceCheck::Ok},
    {"MultiByteNameCountsBytes", std::string(87, 'n') + kSevenAccents, {"10", "0", "0", "1"},
     DeviceCheck::NameTooLong},
    {"LongNameAfterLoopback", std::string(100, 'n'), {"127", "0", "0", "1"}, DeviceCheck::Loopback},
};

// The fourth argument names each instantiated test by its row label rather than by its index in
// kCheckCases.
INSTANTIATE_TEST_SUITE_P(Cases, ValidateDeviceTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Ok maps to an empty text. For NameTooLong only the mention of the 99-byte limit is fixed, not
// the whole wording.
TEST(DeviceCheckMessageTest, GivesTheDialogsTexts) {
  EXPECT_EQ(DeviceCheckMessage(DeviceCheck::Ok), "");
  EXPECT_EQ(DeviceCheckMessage(DeviceCheck::NoName), "You must enter a device name to continue.");
  EXPECT_EQ(DeviceCheckMessage(DeviceCheck::InvalidAddress),
            "You have entered an invalid IP address.  Please re-enter the address to continue");
  EXPECT_EQ(DeviceCheckMessage(DeviceCheck::Loopback),
            "Vardel cannot register the loopback address as a syslog device.  If you want to receive syslog messages "
            "from the local machine, please enter its actual IP address.");
  EXPECT_NE(DeviceCheckMessage(DeviceCheck::NameTooLong).find("99 bytes"), std::string::npos);
}

// Joining keeps the fields exactly as typed, leading zeros included. Splitting cuts at the first
// three dots only, so a fourth dot stays inside the last field and missing fields come back empty.
TEST(AddressFieldsTest, JoinsAsTypedAndSplitsAtTheFirstThreeDots) {
  EXPECT_EQ(JoinAddressFields({"010", "0", "0", "1"}), "010.0.0.1");
  EXPECT_EQ(SplitAddressFields("192.168.1.20"), (Fields{"192", "168", "1", "20"}));
  EXPECT_EQ(SplitAddressFields("1.2.3.4.5"), (Fields{"1", "2", "3", "4.5"}));
  EXPECT_EQ(SplitAddressFields("10.0"), (Fields{"10", "0", "", ""}));
  EXPECT_EQ(SplitAddressFields(""), (Fields{"", "", "", ""}));
}

}  // namespace
}  // namespace vardel
