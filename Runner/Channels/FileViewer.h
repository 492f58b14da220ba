#pragma once
// Shows folders and files in the desktop's file manager. A file is shown by opening the folder
// that holds it: the file itself is never opened or run.
// Threads and ownership: main thread; the opener is process-wide (tests replace it).
#include <QUrl>

#include <functional>
#include <string>

namespace pelorin::channels {

struct FileViewer {
    static bool openFolder(const std::string& folder);
    static bool showFile(const std::string& file);

    using Opener = std::function<bool(const QUrl& folder)>;
    // An empty opener restores the desktop's.
    static void setOpenerForTesting(Opener opener);
};

}  // namespace pelorin::channels
