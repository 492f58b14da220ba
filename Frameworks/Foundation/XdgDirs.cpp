/*
 * Works out the user's folders anew on each call from the environment, with no caching, so a
 * changed variable shows up at the next call. home() is the base of the fallbacks, and videosDir()
 * also uses configHome() to find the file it parses. Results are paths only; whether a folder
 * exists is not checked.
 */
#include "Frameworks/Foundation/XdgDirs.h"

#include "Frameworks/Foundation/FileSystem.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace pelorin::foundation {
namespace {

std::string absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] != '/') return {};
    return v;
}

// The size check keeps the root folder: "/a//" becomes "/a", but "//" becomes "/" and not an empty
// string.
std::string trimTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string XdgDirs::home() {
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') return trimTrailingSlashes(h);
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/tmp";
}

std::string XdgDirs::configHome() {
    std::string v = absoluteEnv("XDG_CONFIG_HOME");
    return v.empty() ? home() + "/.config" : trimTrailingSlashes(v);
}

std::string XdgDirs::dataHome() {
    std::string v = absoluteEnv("XDG_DATA_HOME");
    return v.empty() ? home() + "/.local/share" : trimTrailingSlashes(v);
}

std::string XdgDirs::cacheHome() {
    std::string v = absoluteEnv("XDG_CACHE_HOME");
    return v.empty() ? home() + "/.cache" : trimTrailingSlashes(v);
}

std::string XdgDirs::videosDir() {
    if (std::string v = absoluteEnv("XDG_VIDEOS_DIR"); !v.empty()) return trimTrailingSlashes(v);
    std::istringstream in(FileSystem::readText(configHome() + "/user-dirs.dirs").value_or(""));
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const std::string key = "XDG_VIDEOS_DIR=";
        // The key has to follow the leading blanks directly, "=" included, so "XDG_VIDEOS_DIR = x"
        // does not match.
        if (line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            // 5 is the length of "$HOME": with home /home/u, "$HOME/Clips/" leaves "/Clips/" and
            // gives /home/u/Clips.
            std::string rest = value.substr(5);
            if (rest.empty() || rest == "/") return home();  // "$HOME/" means disabled: use home, as xdg-user-dirs does
            return trimTrailingSlashes(home() + rest);
        }
        // A relative or empty value does not end the search; a later line may still supply a
        // usable one.
        if (!value.empty() && value[0] == '/') return trimTrailingSlashes(value);
    }
    return home() + "/Videos";
}

}  // namespace pelorin::foundation
