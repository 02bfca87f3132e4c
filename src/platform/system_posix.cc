// The system facts on Linux and other POSIX systems.
#include "platform/system.h"

namespace veska::platform {

const std::string_view kSystemName = "Linux";
const std::string_view kSeparator = "/";
const std::string_view kLineEnd = "\n";

}  // namespace veska::platform
