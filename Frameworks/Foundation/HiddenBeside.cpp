#include "Frameworks/Foundation/HiddenBeside.h"

#include <filesystem>
#include <regex>

namespace pelorin::foundation {

std::string hiddenBesideTemplate(const std::string& finalPath, const char* kind) {
    const std::filesystem::path target(finalPath);
    const std::filesystem::path folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    return (folder / ("." + target.filename().string() + "." + kind + "-XXXXXX")).string();
}

bool isHiddenBeside(const std::string& name) {
    static const std::regex kHidden(R"(^\..+\.(copy|tmp|export)-[A-Za-z0-9]{6}$)");
    return std::regex_match(name, kHidden);
}

}  // namespace pelorin::foundation
