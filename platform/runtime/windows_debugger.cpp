/*
 * Hands a line to an attached debugger through OutputDebugStringA.
 */
#include <windows.h>

#include "platform/runtime/debugger.h"

namespace som {

void tell_debugger(const char* line) { OutputDebugStringA(line); }

}  // namespace som
