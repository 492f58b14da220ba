#pragma once
// What a command line prints, for tests that ask ffprobe and ffmpeg about a file they made.
#include <cstdio>
#include <string>

namespace pelorin::test {

// Everything `cmd` writes to its standard output (empty when it cannot be started).
inline std::string commandOutput(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// ffprobe's bare values of `entries` ("stream=codec_name") for `path`, optionally of one
// stream ("v:0", "a:0"); trailing newlines dropped.
inline std::string probeEntries(const std::string& path, const std::string& entries, const char* stream = nullptr) {
    std::string cmd = "ffprobe -v error ";
    if (stream) cmd += std::string("-select_streams ") + stream + " ";
    std::string out = commandOutput(cmd + "-show_entries " + entries + " -of default=nw=1:nk=1 '" + path + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace pelorin::test
