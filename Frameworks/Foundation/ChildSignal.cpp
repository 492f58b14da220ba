/*
 * Puts the process's SIGCHLD action back to the default, with an empty mask and no flags.
 */
#include "Frameworks/Foundation/ChildSignal.h"

#include <csignal>

namespace pelorin::foundation {

void resetChildSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCHLD, &action, nullptr);
}

}  // namespace pelorin::foundation
