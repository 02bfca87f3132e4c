// The system facts on Windows.
#include "platform/system.h"

namespace veska::platform {

const std::string_view kSystemName = "Windows";
const std::string_view kSeparator = "\\";
const std::string_view kLineEnd = "\r\n";

}  // namespace veska::platform
