// The pager modem line: one TAPI line of this computer on the modem of the settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/Stamps.h"
#include "platform/tapi/Tapi.h"

namespace vardel {

class cvbTAPI {
 public:
  /// Sets up the line on device 0 with callback as its line callback. Failures stay
  /// silent: the members that need the line fail through its handle 0.
  explicit cvbTAPI(platform::LINECALLBACK callback);
  ~cvbTAPI();
  cvbTAPI(const cvbTAPI&) = delete;
  cvbTAPI& operator=(const cvbTAPI&) = delete;

  bool isConnected() const { return connected_; }
  /// Dials NumberToDial; false without an open line or when the call request fails, and
  /// then the line stays free (not connected).
  bool Connect(std::string_view NumberToDial);
  /// The request number of the last accepted call request; its LINE_REPLY tells whether
  /// the modem could start the dial.
  platform::LONG CallRequest() const { return callRequest_; }
  /// Hangs up the call and releases it. A call request that never got a call handle
  /// only clears the connected flag, so later pages are not held back for good.
  void Disconnect();
  /// Hangs up a call older than DisconnectTimeout second boundaries.
  void CheckExpiredTime(std::int32_t DisconnectTimeout);
  /// The names of the modems that can place data calls, by device number.
  std::vector<std::string> ListModems();
  /// Moves the line to device ModemNumber; true when it opened.
  bool SetModemToUse(std::int16_t ModemNumber);

  platform::DWORD device() const { return device_; }
  platform::LONG lastResult() const { return lastResult_; }
  /// The clock of LastCallTime and CheckExpiredTime (tests move it).
  void SetClock(LocalTime (*clock)()) { clock_ = clock; }

 private:
  void OpenPagerLine(platform::LINECALLBACK callback);

  LocalTime (*clock_)() = LocalNow;
  LocalTime lastCallTime_{};
  platform::HLINEAPP lineApp_ = 0;
  platform::HLINE line_ = 0;
  platform::HCALL call_ = 0;
  platform::DWORD negotiatedVersion_ = 0;
  platform::DWORD device_ = 0;
  platform::DWORD numDevices_ = 0;
  bool connected_ = false;
  platform::LINEEXTENSIONID extensionId_{};
  platform::LINECALLPARAMS callParams_{};
  platform::LINEINITIALIZEEXPARAMS initParams_{};
  platform::LONG lastResult_ = 0;
  platform::LONG callRequest_ = 0;
};

/// The modem list's key of device d as the configuration program reads it.
std::string ModemRegistryKey(platform::DWORD device);

}  // namespace vardel
