#pragma once
// Application-wide policies: closing the last window ends the process.
class QApplication;

namespace pelorin {

class AppDelegate {
public:
    explicit AppDelegate(QApplication& app);
};

}  // namespace pelorin
