/*
 * Builds and recognises the names of hidden files. The template is plain text, hiddenBesideName
 * overwrites its last six characters, and isHiddenBeside tests a bare file name against the same
 * shape.
 */
#include "Frameworks/Foundation/HiddenBeside.h"

#include <filesystem>
#include <random>
#include <regex>

namespace pelorin::foundation {

std::string hiddenBesideTemplate(const std::string& finalPath, const char* kind) {
    const std::filesystem::path target(finalPath);
    // A bare file name has an empty parent; "." keeps the result in the current folder.
    const std::filesystem::path folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    return (folder / ("." + target.filename().string() + "." + kind + "-XXXXXX")).string();
}

std::string hiddenBesideName(const std::string& finalPath, const char* kind) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    // Both bounds are inclusive and sizeof counts the closing NUL: 63 - 2 = 61, the index of '9'.
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string name = hiddenBesideTemplate(finalPath, kind);
    for (size_t i = name.size() - 6; i < name.size(); ++i) name[i] = kLetters[pick(random)];
    return name;
}

bool isHiddenBeside(const std::string& name) {
    static const std::regex kHidden(R"(^\..+\.(copy|tmp|export)-[A-Za-z0-9]{6}$)");
    return std::regex_match(name, kHidden);
}

}  // namespace pelorin::foundation
