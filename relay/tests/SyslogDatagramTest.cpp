#include "relay/SyslogDatagram.h"

#include <gtest/gtest.h>

#include "config/SyslogDeviceFiles.h"

using namespace vardel;

TEST(SyslogDatagramTest, PriorityPrefixBecomesTheCategory) {
  struct Case { std::string datagram; std::int32_t category; std::string text; } cases[] = {
      {"<13>link up", 23, "link up"},
      {"link up", 23, "link up"},
      {"<191>x", 201, "x"},
      {"<0>x", 10, "x"},
      {"<>after", 10, "after"},
      {"<12345>x", 23, "<12345>x"},
      {"<1234>x", 1244, "x"},
      {"<-3>x", 7, "x"},
      {"< 7>x", 17, "x"},
      {"<no close", 23, "<no close"},
      {std::string("<13>cut\0here", 12), 23, "cut"},
      {"<13>Oct 11 22:14:15 mymachine su: 'su root' failed", 23, "Oct 11 22:14:15 mymachine su: 'su root' failed"},
  };
  for (const auto& c : cases) {
    RelayedDatagram parsed = ParseSyslogDatagram(c.datagram);
    EXPECT_EQ(parsed.category, c.category) << c.datagram;
    EXPECT_EQ(parsed.text, c.text) << c.datagram;
  }
}

TEST(SyslogDatagramTest, DeviceLabelCarriesTheDottedAddress) {
  EXPECT_EQ(DeviceLabel("core-switch", DeviceAddressValue("192.168.1.20")), "core-switch [192.168.1.20]");
}
