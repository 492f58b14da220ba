#include "support/TempFiles.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <unistd.h>

namespace pelorin::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRunFolderVariable = "PELORIN_TEST_RUN_FOLDER";

// The run folder, and the folders this process made in it. As the process ends, the owner
// removes the run folder whole; any other process (a child, or one forked from the owner) only
// the folders it made.
struct RunFolder {
    std::mutex m;
    fs::path path;
    pid_t owner = 0;
    std::set<std::pair<fs::path, pid_t>> made;  // folder, the process that made it

    RunFolder() {
        const char* handed = std::getenv(kRunFolderVariable);
        if (handed != nullptr && *handed != '\0') {
            path = handed;
            return;
        }
        owner = getpid();
        path = fs::temp_directory_path() / ("pelorin-test-" + std::to_string(owner));
        setenv(kRunFolderVariable, path.c_str(), 1);
    }
    ~RunFolder() {
        std::error_code ec;
        if (owner == getpid()) {
            fs::remove_all(path, ec);
            return;
        }
        for (const auto& [folder, maker] : made)
            if (maker == getpid()) fs::remove_all(folder, ec);
    }
};

RunFolder& run() {
    static RunFolder folder;
    return folder;
}

}  // namespace

void claimRunFolder() { run(); }

std::string runFolder() { return run().path.string(); }

std::string tempFile(const std::string& tag, const std::string& name) {
    auto& r = run();
    const fs::path dir = r.path / (tag + "-" + std::to_string(getpid()));
    {
        std::lock_guard lock(r.m);
        r.made.emplace(dir, getpid());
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
