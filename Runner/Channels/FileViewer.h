#pragma once
// Shows folders and files in the desktop's file manager (xdg-open). A file is shown by opening
// the folder that holds it: the file itself is never opened or run.
// Threads and ownership: main thread; `shown` is called once, later, on the main thread: true
// once the file manager has started, false when it could not be started or failed.
#include <functional>
#include <string>

namespace pelorin::channels {

struct FileViewer {
    using Shown = std::function<void(bool shown)>;
    static void openFolder(const std::string& folder, Shown shown);
    static void showFile(const std::string& file, Shown shown);
};

}  // namespace pelorin::channels
