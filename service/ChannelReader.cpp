// Calls into the Vista log reader by member name.
#include "service/ChannelReader.h"

namespace vardel {

using platform::Variant;

// Wraps an object created from kChannelReaderProgId and calls its members by name with Variant
// arguments. Create must succeed before any other call does something. Every member first checks
// object_, and when it is empty returns 0 or false, or does nothing. The two handle getters share
// HandleCall, which turns a failed call or an unreadable result into handle 0, the header's
// "cannot be opened". GetLogProperty passes three by-reference Variants. It copies them to the
// caller's pointers only when the call succeeds and reports true; otherwise the outputs are left
// untouched.
bool ChannelReader::Create(std::int32_t* result) {
  platform::HRESULT hr = object_.Create(kChannelReaderProgId);
  if (result) *result = hr;
  return platform::SUCCEEDED(hr);
}

std::int32_t ChannelReader::HandleCall(std::string_view method, std::string_view server, std::string_view channel) {
  if (!object_) return 0;
  Variant result;
  if (platform::FAILED(object_.Call(method, {Variant(server), Variant(channel)}, &result))) return 0;
  std::int32_t handle = 0;
  if (platform::FAILED(result.Get(handle))) return 0;
  return handle;
}

std::int32_t ChannelReader::GetChannelConfigHandle(std::string_view server, std::string_view channel) {
  return HandleCall("GetChannelConfigHandle", server, channel);
}

std::int32_t ChannelReader::GetLogFileHandle(std::string_view server, std::string_view channel) {
  return HandleCall("GetLogFileHandle", server, channel);
}

bool ChannelReader::GetLogProperty(std::int32_t handle, std::int32_t propertyId, std::int32_t* high,
                                   std::int32_t* low, std::string* text) {
  if (!object_) return false;
  Variant h{std::int32_t{0}}, l{std::int32_t{0}}, t{std::string()};
  Variant result;
  if (platform::FAILED(object_.Call("GetLogProperty", {Variant(handle), Variant(propertyId), Variant::Ref(h),
                                                       Variant::Ref(l), Variant::Ref(t)},
                                    &result))) {
    return false;
  }
  bool ok = false;
  if (platform::FAILED(result.Get(ok)) || !ok) return false;
  if (high) h.Get(*high);
  if (low) l.Get(*low);
  if (text) t.Get(*text);
  return true;
}

void ChannelReader::CloseChannelConfigHandle(std::int32_t handle) {
  if (object_) object_.Call("CloseChannelConfigHandle", {Variant(handle)});
}

}  // namespace vardel
