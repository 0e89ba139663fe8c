// The numbers by which windows name their thread and process: the kernel's thread id (the main
// thread's is the process id) and the process id, as GetCurrentThreadId and GetCurrentProcessId
// answer them.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include "win/types.h"

namespace qv::user {

inline DWORD CurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }
inline DWORD CurrentProcessId() { return static_cast<DWORD>(::getpid()); }

}  // namespace qv::user
