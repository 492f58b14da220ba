#include "Runner/Services/AppPaths.h"

#include "BuildInfo.h"
#include "Frameworks/Foundation/XdgDirs.h"
#include "Runner/Logging/NativeLogger.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/xattr.h>

namespace fs = std::filesystem;

namespace pelorin::AppPaths {
namespace {

std::string trimmed(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::string childFolder(UserDirectory kind, const char* rootLabel, const char* name, const char* label, bool exclude) {
    const std::string root = userDirectory(kind) + "/" + bundleIdentifier();
    ensureDirectory(root, rootLabel, false);
    const std::string folder = root + "/" + name;
    ensureDirectory(folder, label, exclude);
    return folder;
}

// <data>/<bundle id>, made when missing.
std::string applicationSupportRoot() {
    const std::string root = userDirectory(UserDirectory::applicationSupport) + "/" + bundleIdentifier();
    ensureDirectory(root, "application support root", false);
    return root;
}

}  // namespace

std::string userDirectory(UserDirectory kind) {
    return kind == UserDirectory::applicationSupport ? foundation::XdgDirs::dataHome() : foundation::XdgDirs::cacheHome();
}

std::string bundleIdentifier(const std::string& raw) {
    auto t = trimmed(raw);
    return t.empty() ? std::string("com.vrel.pelorin") : t;
}

std::string bundleIdentifier() { return bundleIdentifier(build::kBundleIdentifier); }

void ensureDirectory(const std::string& path, const std::string& label, bool exclude) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path)) {
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        // A full disk is told to the user by what needed the folder (a recording that cannot
        // start or be kept); here it would be the same failure told twice.
        const bool diskFull = ec.value() == ENOSPC || ec.value() == EDQUOT;
        NativeLogger::log(diskFull ? "WARNING" : "ERROR", "AppPaths", "Failed to create " + label,
                          {{"path", path}, {"error", ec.message()}});
        return;
    }
    if (exclude) excludeFromBackup(path);
}

void excludeFromBackup(const std::string& path) {
    static constexpr char kName[] = "user.xdg.robots.backup";
    static constexpr char kValue[] = "false";
    if (::setxattr(path.c_str(), kName, kValue, sizeof(kValue) - 1, 0) == 0) return;
    // A file system without user attributes has no backup marks to set.
    if (errno == ENOTSUP) return;
    NativeLogger::warning("AppPaths", "Could not exclude from backup", {{"path", path}});
}

std::string recordingsWorkspace() {
    return childFolder(UserDirectory::applicationSupport, "application support root", "Recordings", "recordings workspace", true);
}

std::string logsWorkspace() {
    return childFolder(UserDirectory::applicationSupport, "application support root", "Logs", "logs workspace", true);
}

std::string logFile(std::chrono::system_clock::time_point date) {
    std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
    return logsWorkspace() + "/logs_" + buf + ".jsonl";
}

std::string tempDirectory() {
    return childFolder(UserDirectory::caches, "caches root", "Temp", "temp directory", false);
}

std::string recoveredInProgressRecord() { return applicationSupportRoot() + "/recovered-in-progress"; }

std::string promotionRecords() {
    return childFolder(UserDirectory::applicationSupport, "application support root", "Promotions", "promotion records", false);
}

std::string exportRecords() {
    return childFolder(UserDirectory::applicationSupport, "application support root", "Exports", "export records", false);
}

std::string recoveryLock() { return applicationSupportRoot() + "/recovery.lock"; }

std::string replacingExtension(const std::string& moviePath, const std::string& newExtension) {
    fs::path p(moviePath);
    p.replace_extension(newExtension);
    return p.string();
}

std::vector<std::string> sidecarURLs(const std::string& moviePath) {
    return {replacingExtension(moviePath, "cursor.json"), replacingExtension(moviePath, "meta.json"),
            replacingExtension(moviePath, "zoom.manual.json"), replacingExtension(moviePath, "cursor.journal")};
}

}  // namespace pelorin::AppPaths
