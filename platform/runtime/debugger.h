// A line for a debugger attached to the process, for a developer who wants to know what a
// run did that the program does not show (the seed RANDOMIZE took, to repeat the run with
// somrun --seed): on Windows OutputDebugString, which a debugger shows, and wine too with
// WINEDEBUG=+debugstr. POSIX has no such channel: there it says nothing.
#pragma once

namespace som {

void tell_debugger(const char* line);

}  // namespace som
