#include "support/TempFiles.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <unistd.h>

namespace pelorin::test {
namespace {

namespace fs = std::filesystem;

// Removes every folder handed out when the program ends.
struct RunFolders {
    std::mutex m;
    std::set<fs::path> folders;
    ~RunFolders() {
        std::error_code ec;
        for (const auto& f : folders) fs::remove_all(f, ec);
    }
};

RunFolders& runFolders() {
    static RunFolders folders;
    return folders;
}

}  // namespace

std::string tempFile(const std::string& tag, const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("pelorin-" + tag + "-" + std::to_string(getpid()));
    {
        auto& run = runFolders();
        std::lock_guard lock(run.m);
        run.folders.insert(dir);
    }
    fs::create_directories(dir);
    const fs::path p = dir / name;
    std::error_code ec;
    fs::remove(p, ec);
    return p.string();
}

std::string tempFolder(const std::string& tag, const std::string& name) {
    const std::string path = tempFile(tag, name);
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

}  // namespace pelorin::test
