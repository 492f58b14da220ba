#pragma once
// Application-wide policies: closing the last window ends the process (once a running
// recording or export has ended, see AppQuitGuard); SIGTERM, SIGINT and SIGHUP (logout,
// shutdown, Ctrl+C) quit the same way, so a running recording is finished and kept, unless
// the process was started with them ignored; a third one ends the process at once; SIGXFSZ
// is ignored, so a write past `ulimit -f` fails like a full disk; the update checker is made
// at launch.
#include <memory>

class QApplication;

namespace pelorin {

namespace foundation {
class TerminationSignals;
}

class AppDelegate {
public:
    explicit AppDelegate(QApplication& app);
    ~AppDelegate();

private:
    std::unique_ptr<foundation::TerminationSignals> signals_;
};

}  // namespace pelorin
