#include "platform/runtime/debugger.h"

namespace som {

// No channel to a debugger here: one reads what it wants from the process itself.
void tell_debugger(const char*) {}

}  // namespace som
