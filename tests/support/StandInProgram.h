#pragma once
// A stand-in for a program the app starts (xdg-open, a settings panel): a shell script of that
// name in a fresh folder, put first on PATH while the object lives when asked. In the body,
// `$PIDFILE` names the file the script may write (or append) its pid to before it `exec sleep`s:
// pid() waits for the last one to be blocked in its sleep, and the object ends them all when it
// goes. `$RUNS` names a file it may note its runs in, one a line (runs()).
#include "support/BlockedIn.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include <sys/types.h>

namespace pelorin::test {

class StandInProgram {
public:
    StandInProgram(const std::string& name, const std::string& body, bool onPath = true) {
        static int n = 0;
        folder = tempFolder("stand-in", name + "-" + std::to_string(n++));
        path = folder + "/" + name;
        std::ofstream(path) << "#!/bin/sh\nPIDFILE=\"" << folder << "/pid\"\nRUNS=\"" << folder << "/runs\"\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        if (!onPath) return;
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (folder + ":" + oldPath_).c_str(), 1);
        onPath_ = true;
    }
    ~StandInProgram() {
        forget();
        if (onPath_) setenv("PATH", oldPath_.c_str(), 1);
    }
    StandInProgram(const StandInProgram&) = delete;
    StandInProgram& operator=(const StandInProgram&) = delete;

    // The pid of the running stand-in once its `sleep` is blocked in the sleep itself: the
    // shell's descriptor of the script is gone then, and so are those the new program's loader
    // and locale set-up hold for a moment after the exec; 0 when that does not happen.
    pid_t pid() const {
        pid_t pid = 0;
        const bool running =
            pumpUntil([&] { return (pid = pids().empty() ? 0 : pids().back()) && isSleep(pid) && asleep(pid); }, 60000);
        return running ? pid : 0;
    }
    // Ends the stand-ins still running and forgets their pids, for the next start.
    void forget() {
        for (pid_t pid : pids())
            if (isSleep(pid)) ::kill(pid, SIGTERM);
        std::filesystem::remove(folder + "/pid");
    }

    // The lines the stand-in noted in `$RUNS`.
    std::vector<std::string> runs() const {
        std::vector<std::string> out;
        std::ifstream in(folder + "/runs");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // The descriptors a process holds, by number.
    static std::set<int> descriptorsOf(pid_t pid) {
        std::set<int> fds;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
            fds.insert(std::stoi(e.path().filename().string()));
        return fds;
    }
    // Ended and reaped: not even a zombie is left under the pid.
    static bool gone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

    std::string folder;
    std::string path;

private:
    std::vector<pid_t> pids() const {
        std::vector<pid_t> out;
        std::ifstream in(folder + "/pid");
        for (pid_t pid = 0; in >> pid;) out.push_back(pid);
        return out;
    }
    static bool isSleep(pid_t pid) {
        return pid > 0 && detail::firstWordOf("/proc/" + std::to_string(pid) + "/comm") == "sleep";
    }
    std::string oldPath_;
    bool onPath_ = false;
};

}  // namespace pelorin::test
