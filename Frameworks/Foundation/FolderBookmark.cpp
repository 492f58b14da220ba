/*
 * Turns a folder into a JSON record of its path and its device and inode numbers, and finds the
 * folder again from that record. create() normalizes the path and resolve() relies on the result:
 * it wants an absolute path and takes its parent for the search. The path is tried first, the
 * identity only then, among the entries directly in the parent folder. Both sides get identities
 * from the same stat-based helper, so symlinks are followed alike.
 */
#include "Frameworks/Foundation/FolderBookmark.h"
#include "Frameworks/Foundation/JsonNesting.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>

namespace pelorin::foundation {
namespace fs = std::filesystem;

namespace {

Error makeError(int code, std::string text) { return Error{FolderBookmark::kErrorDomain, code, std::move(text)}; }

struct Identity {
    uint64_t device = 0, inode = 0;
    bool operator==(const Identity&) const = default;
};

// stat() follows symlinks: a bookmark of a symlinked folder names the folder it points to.
std::optional<std::pair<Identity, bool>> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
                          S_ISDIR(st.st_mode));
}

}  // namespace

Result<std::vector<uint8_t>> FolderBookmark::create(const std::string& path) {
    if (path.empty()) return makeError(folderMissing, "No folder path given.");
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(path), ec).lexically_normal();
    if (ec) return makeError(folderMissing, "Cannot make an absolute path of " + path);
    // lexically_normal keeps a trailing slash, and the parent_path of "/home/u/Videos/" is
    // "/home/u/Videos" itself. Untrimmed, resolve() would search inside the folder instead of
    // beside it.
    std::string p = abs.string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto id = identityOf(p);
    if (!id) return makeError(folderMissing, "The folder " + p + " does not exist.");
    if (!id->second) return makeError(notAFolder, p + " is not a folder.");
    nlohmann::ordered_json doc;
    doc["type"] = "pelorin.folderBookmark";
    doc["version"] = 1;
    doc["path"] = p;
    doc["device"] = id->first.device;
    doc["inode"] = id->first.inode;
    // A folder name that is not valid UTF-8 is written with U+FFFD in its place; resolve() then
    // finds the folder again by its identity within the parent folder.
    std::string text = doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return std::vector<uint8_t>(text.begin(), text.end());
}

Result<FolderBookmark::Resolved> FolderBookmark::resolve(const std::vector<uint8_t>& bytes) {
    if (!jsonNestingWithin(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return makeError(invalidData, "The bookmark data is not valid.");
    // The last argument turns exceptions off: malformed text gives a discarded value, tested next.
    nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return makeError(invalidData, "The bookmark data is not valid.");
    auto path = doc.find("path");
    auto device = doc.find("device");
    auto inode = doc.find("inode");
    // Negative or fractional numbers are refused here, so the get<uint64_t>() calls below never
    // convert one.
    if (path == doc.end() || !path->is_string() || device == doc.end() || !device->is_number_unsigned() ||
        inode == doc.end() || !inode->is_number_unsigned())
        return makeError(invalidData, "The bookmark data is not valid.");
    std::string p = path->get<std::string>();
    if (p.empty() || p[0] != '/') return makeError(invalidData, "The bookmark data is not valid.");
    Identity want{device->get<uint64_t>(), inode->get<uint64_t>()};

    auto now = identityOf(p);
    if (now && now->second) {
        // A folder at the path wins even with another identity: it is returned as stale, and the
        // original is not searched for.
        return Resolved{p, !(now->first == want)};
    }
    // Nothing (or no folder) at the path: look for the same folder renamed within its parent.
    fs::path parent = fs::path(p).parent_path();
    std::error_code ec;
    // An unreadable parent or a failed step sets `ec` and ends the loop, so the bookmark then
    // counts as not found.
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::string candidate = it->path().string();
        auto id = identityOf(candidate);
        if (id && id->second && id->first == want) return Resolved{candidate, true};
    }
    // Reached only after the search: a plain file at the path does not hide the renamed folder,
    // but decides which error is given.
    if (now && !now->second) return makeError(notAFolder, p + " is not a folder.");
    return makeError(folderMissing, "The folder " + p + " does not exist.");
}

}  // namespace pelorin::foundation
