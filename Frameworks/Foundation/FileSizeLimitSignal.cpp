/*
 * Sets SIGXFSZ to ignored with sigaction; programs started later through exec inherit an ignored
 * signal.
 */
#include "Frameworks/Foundation/FileSizeLimitSignal.h"

#include <csignal>

namespace pelorin::foundation {

void ignoreFileSizeLimitSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace pelorin::foundation
