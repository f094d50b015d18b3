// thread_name.h - names a thread, as ps, top, debuggers and /proc/<pid>/task/*/comm show it.
#pragma once

#include <thread>

namespace platform {

// Up to 15 characters are kept. Failure is harmless and not reported.
void SetThreadName(std::thread& thread, const char* name);

}  // namespace platform
