#pragma once
// Application-wide policies: closing the last window ends the process; the update checker
// is made at launch.
class QApplication;

namespace pelorin {

class AppDelegate {
public:
    explicit AppDelegate(QApplication& app);
};

}  // namespace pelorin
