#pragma once
// Application-wide policies: closing the last window ends the process (once a running
// recording or export has ended, see AppQuitGuard); the update checker is made at launch.
class QApplication;

namespace pelorin {

class AppDelegate {
public:
    explicit AppDelegate(QApplication& app);
};

}  // namespace pelorin
