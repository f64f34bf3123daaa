// The service's use of the Vista log reader's WinEVTReader object: log handles and
// their properties, called by member name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/ComObject.h"

namespace vardel {

inline constexpr std::string_view kChannelReaderProgId = "VardelChannels.WinEVTReader";

class ChannelReader {
 public:
  /// Creates the object; false with the HRESULT in *result when it cannot be had.
  bool Create(std::int32_t* result = nullptr);
  explicit operator bool() const { return static_cast<bool>(object_); }

  /// 0 when the session or the channel cannot be opened (or the call fails).
  std::int32_t GetChannelConfigHandle(std::string_view server, std::string_view channel);
  std::int32_t GetLogFileHandle(std::string_view server, std::string_view channel);
  /// A 64-bit property's high and low halves, a 32-bit one in low, a text in text.
  bool GetLogProperty(std::int32_t handle, std::int32_t propertyId, std::int32_t* high, std::int32_t* low,
                      std::string* text = nullptr);
  void CloseChannelConfigHandle(std::int32_t handle);

 private:
  std::int32_t HandleCall(std::string_view method, std::string_view server, std::string_view channel);
  platform::ComObject object_;
};

}  // namespace vardel
