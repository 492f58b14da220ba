#pragma once
// An ignored SIGCHLD survives exec: a process started with it ignored (`trap '' CHLD` in the
// shell that starts it) has its children reaped by the kernel, and how they ended is lost to
// waitpid. Set back to the default, each child stays until it is waited for. Process-wide; call
// first at start, before any thread or child is made.

namespace pelorin::foundation {

void resetChildSignal();

}  // namespace pelorin::foundation
