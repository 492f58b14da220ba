#pragma once
// Starts another program (the file manager or browser through xdg-open, a settings panel, a new
// instance of this app) apart from this process. The child closes every descriptor above stderr
// before exec, so no file this process holds (close-on-exec or not) reaches it; it runs in a
// session of its own with default signal handling and an empty signal mask, so it outlives this
// process and a hang-up of its terminal.
//
// Whether a start worked is known later: a program that exits non-zero or by a signal within
// kSettleTime has failed; one that exits 0, or still runs then (a handler that does not return),
// has started. The child is reaped when it ends, however long it runs (by its pid where waitid
// refuses pidfds). With SIGCHLD ignored the kernel reaps it first; its status is then read back
// from its pidfd, and where there is none (before Linux 6.15, or an end before the pidfd was
// opened) an end before the settle time counts as not started, said on stderr.
// The app sets SIGCHLD to its default at start (resetChildSignal()).
//
// Threads and ownership: start() and the answers on the main thread. Each child is watched by a
// socket notifier on its pidfd (or, without one, a thread in waitpid), owned by a watch that
// deletes itself once the child has ended; a child still running when this process exits goes
// on running and is reaped by the system.
#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace pelorin::foundation {

struct ProgramLauncher {
    static constexpr std::chrono::milliseconds kSettleTime{1500};

    // Starts `program` (looked up in PATH when it has no slash) with `arguments`. False when it
    // could not be run at all. `settled`, when given, is called once on the main thread with
    // whether it started (false too when it could not be run), never from within this call.
    static bool start(const std::string& program, const std::vector<std::string>& arguments,
                      std::function<void(bool started)> settled = {});
    // xdg-open with one URL or path: the desktop's handler for it.
    static void openWithDesktop(const std::string& target, std::function<void(bool started)> settled = {});

    // Test hook: the waitid(2) that reaps a child through its pidfd (nullptr: the system's).
    using WaitCall = int (*)(idtype_t type, id_t id, siginfo_t* info, int options);
    static void setWaitCallForTesting(WaitCall call);
};

}  // namespace pelorin::foundation
