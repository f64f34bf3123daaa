// The inside of a loaded message module, shared by the loader and FormatMessage.
#pragma once

#include <vector>

#include "platform/msgfile/MessageTable.h"

namespace platform {

struct MessageModule {
  std::vector<MessageResource> resources;
  bool raw = false;  // a message compiler's blob rather than a PE image
};

}  // namespace platform
