#pragma once
// Files for one test program run, under a folder that goes away when the program ends.
#include <string>

namespace pelorin::test {

// A fresh path `name` inside the run's folder "<tmp>/pelorin-<tag>-<pid>" (an old file there is removed).
std::string tempFile(const std::string& tag, const std::string& name);

// A fresh, empty folder `name` inside the run's folder (an old one there is removed).
std::string tempFolder(const std::string& tag, const std::string& name);

}  // namespace pelorin::test
