/*
 * Wraps one TAPI line application for dialling the pager modem. Construction initializes TAPI,
 * negotiates a version and opens device 0. Connect places a data-modem call, and Disconnect or
 * CheckExpiredTime drops and frees it. Connect stamps lastCallTime_ and sets connected_, which
 * CheckExpiredTime reads, while call_ carries the call handle from Connect to Disconnect and the
 * destructor. SetModemToUse reopens the line on another device, and ListModems reads names for the
 * devices that can place data calls.
 */
#include "messaging/cvbTAPI.h"

#include <chrono>

#include "config/Reghack.h"

namespace vardel {
namespace {
namespace chr = std::chrono;
constexpr platform::DWORD kHighestVersion = platform::TAPI_VERSION_2_2;
constexpr platform::DWORD kLowestVersion = platform::TAPI_VERSION_1_3;
}  // namespace

std::string ModemRegistryKey(platform::DWORD device) {
  std::string number = std::to_string(device);
  // Pads to four digits: device 7 gives 0007, while 12345 stays as it is.
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return std::string(platform::kModemClassKey) + "\\" + number;
}

cvbTAPI::cvbTAPI(platform::LINECALLBACK callback) {
  OpenPagerLine(callback);
  // The stamp comes from the default clock, since SetClock can only be called after construction.
  lastCallTime_ = clock_();
}

cvbTAPI::~cvbTAPI() {
  if (call_) platform::lineDeallocateCall(call_);
  if (lineApp_) platform::lineShutdown(lineApp_);
}

void cvbTAPI::OpenPagerLine(platform::LINECALLBACK callback) {
  platform::DWORD version = kHighestVersion;
  // Each step overwrites lastResult_, so after construction it holds only the result of lineOpen.
  lastResult_ = platform::lineInitializeExA(&lineApp_, nullptr, callback, "VardelCourier", &numDevices_, &version,
                                            &initParams_);
  lastResult_ = platform::lineNegotiateAPIVersion(lineApp_, 0, kLowestVersion, kHighestVersion, &negotiatedVersion_,
                                                  &extensionId_);
  lastResult_ = platform::lineOpen(lineApp_, 0, &line_, negotiatedVersion_, 0, 0, platform::LINECALLPRIVILEGE_OWNER,
                                   platform::LINEMEDIAMODE_DATAMODEM, nullptr);
}

bool cvbTAPI::Connect(std::string_view NumberToDial) {
  if (line_ == 0) return false;
  // Stamped before dialling, so the expiry counts from the request; a refused request also stamps,
  // but it leaves connected_ false, so CheckExpiredTime ignores it.
  lastCallTime_ = clock_();
  std::string number(NumberToDial);
  lastResult_ = platform::lineMakeCallA(line_, &call_, number.c_str(), 0, &callParams_);
  // A refused request brings no call and no event that would ever free the line again,
  // so the line stays free for the next page.
  if (lastResult_ < 0) return false;
  callRequest_ = lastResult_;
  connected_ = true;
  return true;
}

void cvbTAPI::Disconnect() {
  if (call_) {
    lastResult_ = platform::lineDrop(call_, nullptr, 0);
    lastResult_ = platform::lineDeallocateCall(call_);
    // Zeroed so that the destructor does not release the same call again.
    call_ = 0;
  }
  connected_ = false;
}

void cvbTAPI::CheckExpiredTime(std::int32_t DisconnectTimeout) {
  if (!connected_) return;
  // Counts second boundaries crossed, not elapsed seconds: going from 10.9 s to 12.1 s gives 2,
  // and a hang-up needs a count above DisconnectTimeout.
  auto boundaries = chr::floor<chr::seconds>(clock_()) - chr::floor<chr::seconds>(lastCallTime_);
  if (boundaries.count() > DisconnectTimeout) Disconnect();
}

std::vector<std::string> cvbTAPI::ListModems() {
  Reghack registry;
  std::vector<std::string> names;
  for (platform::DWORD d = 0; d < numDevices_; ++d) {
    platform::LINEDEVCAPS caps;
    if (platform::lineGetDevCapsA(lineApp_, d, negotiatedVersion_, 0, &caps) != 0) continue;
    // Devices that are skipped leave no gap in the list, so a list index matches the device number
    // only when no earlier device was left out.
    if ((caps.dwMediaModes & platform::LINEMEDIAMODE_DATAMODEM) &&
        (caps.dwBearerModes & platform::LINEBEARERMODE_PASSTHROUGH) &&
        (caps.dwLineFeatures & platform::LINEFEATURE_MAKECALL)) {
      names.push_back(Reghack::DeNullString(registry.GetKeyValue(ModemRegistryKey(d), "FriendlyName")));
    }
  }
  return names;
}

bool cvbTAPI::SetModemToUse(std::int16_t ModemNumber) {
  if (line_) platform::lineClose(line_);
  // Cleared first, so a failed open leaves handle 0 and Connect then refuses to dial.
  line_ = 0;
  device_ = static_cast<platform::DWORD>(ModemNumber);
  lastResult_ = platform::lineOpen(lineApp_, device_, &line_, negotiatedVersion_, 0, 0,
                                   platform::LINECALLPRIVILEGE_OWNER, platform::LINEMEDIAMODE_DATAMODEM, nullptr);
  return lastResult_ == 0;
}

}  // namespace vardel
