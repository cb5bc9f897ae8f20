#include "platform/core/DisplayList.h"

namespace platform {

DisplayDescription checkedDisplay(DisplayDescription display) { return display; }

} // namespace platform
