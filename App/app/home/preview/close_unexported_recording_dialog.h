#pragma once
// The confirmation asked before an unexported recording is closed: "Close this recording?"
// with a "Do not show again" check box; "Cancel" keeps the preview, "Close" confirms.
// Threads and ownership: main thread; the dialog lives in the window until it closes.
#include "App/app/infrastructure/async/task.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace pelorin::app {

struct CloseUnexportedRecordingDialogResult {
    bool confirmed = false;
    bool doNotShowAgain = false;
};

class CloseUnexportedRecordingDialog {
public:
    // Shows the dialog over `screen`; the answer is absent when it closed without "Close".
    static Task<std::optional<CloseUnexportedRecordingDialogResult>> show(QWidget* screen);
};

// True when the preview may close: at once when no warning is due, else when the user
// confirmed; a ticked "Do not show again" runs (and awaits) `onDoNotShowAgain` first.
Task<bool> confirmCloseUnexportedRecordingIfNeeded(QWidget* screen, std::function<Task<void>()> onDoNotShowAgain,
                                                    bool hasExported, bool warnEnabled);

}  // namespace pelorin::app
