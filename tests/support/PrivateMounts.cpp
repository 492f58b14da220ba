/*
 * Moves the process into a mount namespace of its own and keeps the reason when that fails. The
 * reason doubles as the state: empty means mounting may go ahead.
 */
#include "support/PrivateMounts.h"

#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace pelorin::test {
namespace {

std::string& refused() {
    // Starts non-empty, so mounts are refused until usePrivateMounts() has succeeded.
    static std::string why = "no mount namespace of its own: the test main did not ask for one";
    return why;
}

}  // namespace

std::string errnoText(int error) {
    // Null for a number without a known name; the number itself is then printed.
    const char* name = strerrorname_np(error);
    return std::string(name != nullptr ? name : std::to_string(error)) + " (" + std::strerror(error) + ")";
}

void usePrivateMounts() {
    if (geteuid() != 0) {
        refused() = "mounting needs root with CAP_SYS_ADMIN; running as uid " + std::to_string(geteuid());
    } else if (unshare(CLONE_NEWNS) != 0) {
        refused() = "unshare(CLONE_NEWNS) failed: " + errnoText(errno) + "; mounting needs root with CAP_SYS_ADMIN";
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // The mounts would reach the system's namespace through shared ones.
        refused() = "making / private in the program's mount namespace failed: " + errnoText(errno);
    } else {
        refused().clear();
    }
}

const std::string& privateMountsRefused() { return refused(); }

}  // namespace pelorin::test
