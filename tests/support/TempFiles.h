#pragma once
// Files for one test run, under a folder that goes away when the test program ends.
//
// Every test program CTest starts owns the run folder "<tmp>/pelorin-test-<pid>" and removes it
// whole as it ends. A child process that runs test code (a death test, the program run again on
// one case) is handed the folder in PELORIN_TEST_RUN_FOLDER and makes its own folders inside
// it: what a child leaves, ended by _Exit or a kill, goes with its test program. A program
// that does not end normally (the watchdog's stall, CTest's timeout) leaves its run folder for
// a look; the watchdog says where.
#include <string>

namespace pelorin::test {

// The test main's first step: this program takes the run folder its parent handed it, or owns
// a new one. Before any thread or child starts.
void claimRunFolder();

// This run's folder.
std::string runFolder();

// A fresh path `name` inside this process's folder "<run folder>/<tag>-<pid>" (an old file there is removed).
std::string tempFile(const std::string& tag, const std::string& name);

// A fresh, empty folder `name` inside this process's folder (an old one there is removed).
std::string tempFolder(const std::string& tag, const std::string& name);

}  // namespace pelorin::test
