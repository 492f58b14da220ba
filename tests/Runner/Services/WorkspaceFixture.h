#pragma once
// A private XDG data, cache and videos folder for one test, so the workspace lives in a
// fresh temp folder; the environment is restored afterwards.
#include "Frameworks/Media/MovieFixture.h"
#include "Runner/Platform/LogCapture.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace pelorin::test {

class WorkspaceTest : public ::testing::Test {
public:
    void SetUp() override {
        static int n = 0;
        root = tempFile("workspace", "case" + std::to_string(++n));
        std::filesystem::create_directories(root);
        for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_VIDEOS_DIR"}) {
            const char* old = std::getenv(v);
            saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        setenv("XDG_VIDEOS_DIR", (root + "/videos").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [k, v] : saved) {
            if (v) setenv(k.c_str(), v->c_str(), 1);
            else unsetenv(k.c_str());
        }
    }
    static void writeFile(const std::string& path, const std::string& bytes = "x") {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }
    // Sets the modification time `age` into the past.
    static void age(const std::string& path, std::chrono::seconds by) {
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - by);
    }

    // Empties the Temp and Recordings folders and leaves in Temp one in-progress movie of
    // `seconds` that no process writes; its path.
    static std::string onlyAnInterruptedMovie(const std::string& temp, const std::string& recordings, double seconds) {
        std::filesystem::remove_all(temp);
        std::filesystem::remove_all(recordings);
        std::filesystem::create_directories(temp);
        const std::string movie = temp + "/Clip.0F0E0D0C-0B0A-0908-0706-050403020100.inprogress.mov";
        writeQuadrantMovie(movie, 64, 64, 10, seconds);
        return movie;
    }

    std::string root;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

}  // namespace pelorin::test
