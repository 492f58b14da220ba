/*
 * Turns a cursor recording into JSON text and back, and carries that text to and from disk.
 * Writing runs encode and then an atomic file write; reading loads the whole file and hands its
 * bytes to decode. Sprite pixels travel inside the JSON as base64 strings. The small helpers
 * answer with an empty optional or a null pointer for an unfit value, so decode can test a group
 * of fields at once and give up at the first bad one. No state is kept between calls.
 */
#include "Runner/Capture/Cursor/CursorSidecar.h"

#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/JsonNesting.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace pelorin {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

Error fail(const std::string& what) { return Error{"CursorSidecar", 1, what}; }

// A character's index here is its six-bit value, and base64Value is the inverse. The two must
// change together or encoded pixels no longer decode to the same bytes.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// A whole number within signed 64 bits.
std::optional<int64_t> integerValue(const json& v) {
    // Unsigned comes first because nlohmann's is_number_integer is also true for unsigned values.
    // A number above the signed maximum would otherwise reach the signed branch and wrap to a
    // negative one.
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        // The bounds are -2^63, which fits, and 2^63, which is one too many and so is excluded.
        // Casting a double outside this range to int64_t is undefined, so the test must precede
        // the cast.
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
        return int64_t(d);
    }
    return std::nullopt;
}

std::optional<double> numberValue(const json& v) {
    if (!v.is_number()) return std::nullopt;
    double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// Treats a null value like an absent key. The result points into `obj`, so it is valid only while
// that JSON tree lives.
const json* member(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

bool CursorSprite::pixelsMatchSize() const {
    if (width < 1 || height < 1) return false;
    // Dividing the limit avoids the overflow that width * height * 4 could cause with sizes taken
    // from a file. For height 1080 the limit is 67108864 / 1080 = 62137, so a width of 62138
    // fails. The product below is therefore within range.
    if (width > CursorSidecar::kMaxSpriteBytes / 4 / height) return false;
    return pixels.size() == size_t(width) * size_t(height) * 4;
}

std::string CursorSidecar::sidecarPath(const std::string& moviePath) {
    auto slash = moviePath.find_last_of('/');
    // A dot in a folder name is no extension: in "/a.b/clip" the last slash is at 4 and the last
    // dot at 2, so the path stays whole and becomes "/a.b/clip.cursor.json".
    auto dot = moviePath.find_last_of('.');
    std::string base = moviePath;
    // The last path extension of the last component (not a leading dot of a hidden file).
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) base = moviePath.substr(0, dot);
    return base + ".cursor.json";
}

std::string CursorSidecar::base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form one 24-bit word that is cut into four six-bit indexes. Bytes 77, 97,
        // 110 give 19, 22, 5, 46, which is "TWFu".
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        // One leftover byte fills two characters, the second padded with zero bits: 77 gives 19
        // and 16, so "TQ==".
        uint32_t v = uint32_t(bytes[i]) << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::optional<std::vector<uint8_t>> CursorSidecar::base64Decode(std::string_view text) {
    // Empty text passes this test, skips the loop and decodes to an empty vector, not to a
    // failure.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=') {
                // Padding only in the last quantum, only in its last two places, and only trailing.
                if (!last || k < 2) return std::nullopt;
                ++pad;
                v[k] = 0;
            } else {
                // Data after padding fails, as in "TQ=A".
                if (pad > 0) return std::nullopt;
                v[k] = base64Value(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        // Padding counts as zero bits here, and `pad` then decides how many of the three bytes are
        // real: "TQ==" has two, so just the top byte, 77, is kept.
        uint32_t word = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out.push_back(uint8_t(word >> 16));
        if (pad < 2) out.push_back(uint8_t(word >> 8));
        if (pad < 1) out.push_back(uint8_t(word));
    }
    return out;
}

Result<std::string> CursorSidecar::encode(const CursorRecording& recording) {
    // ordered_json keeps keys in insertion order, so the assignments below fix the field order in
    // the file; plain json would sort them.
    ordered_json sprites = ordered_json::array();
    for (const auto& s : recording.sprites) {
        // nlohmann writes a non-finite number as null, which decode treats as a missing key, so
        // one such value would make the whole file unreadable.
        if (!std::isfinite(s.hotspotX) || !std::isfinite(s.hotspotY))
            return fail("Sprite " + std::to_string(s.id) + " has a non-finite hot spot");
        ordered_json o;
        o["id"] = s.id;
        o["width"] = s.width;
        o["height"] = s.height;
        o["hotspotX"] = s.hotspotX;
        o["hotspotY"] = s.hotspotY;
        o["pixels"] = base64Encode(s.pixels);
        sprites.push_back(std::move(o));
    }
    ordered_json frames = ordered_json::array();
    for (const auto& f : recording.frames) {
        if (!std::isfinite(f.t) || !std::isfinite(f.x) || !std::isfinite(f.y))
            return fail("A cursor frame holds a non-finite number");
        ordered_json o;
        o["t"] = f.t;
        o["x"] = f.x;
        o["y"] = f.y;
        o["spriteID"] = f.spriteID;
        frames.push_back(std::move(o));
    }
    ordered_json root;
    root["sprites"] = std::move(sprites);
    root["frames"] = std::move(frames);
    try {
        return root.dump();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Result<CursorRecording> CursorSidecar::decode(std::string_view text) {
    if (!foundation::jsonNestingWithin(text)) return fail("Nested too deeply");
    json root;
    try {
        root = json::parse(text.begin(), text.end());
    } catch (const std::exception& e) {
        return fail(std::string("Not JSON: ") + e.what());
    }
    if (!root.is_object()) return fail("The top level is not an object");
    // These pointers lead into `root`, which must stay alive and unchanged until both loops are
    // done.
    const json* sprites = member(root, "sprites");
    const json* frames = member(root, "frames");
    if (!sprites || !sprites->is_array()) return fail("\"sprites\" is missing or not an array");
    if (!frames || !frames->is_array()) return fail("\"frames\" is missing or not an array");

    CursorRecording out;
    out.sprites.reserve(sprites->size());
    for (const auto& s : *sprites) {
        if (!s.is_object()) return fail("A sprite is not an object");
        const json *id = member(s, "id"), *w = member(s, "width"), *h = member(s, "height"),
                   *hx = member(s, "hotspotX"), *hy = member(s, "hotspotY"), *px = member(s, "pixels");
        if (!id || !w || !h || !hx || !hy || !px) return fail("A sprite lacks a key");
        CursorSprite sprite;
        auto idv = integerValue(*id), wv = integerValue(*w), hv = integerValue(*h);
        auto hxv = numberValue(*hx), hyv = numberValue(*hy);
        if (!idv || !wv || !hv || !hxv || !hyv || !px->is_string()) return fail("A sprite has a value of the wrong type");
        // get_ref avoids copying the text, but throws when the value is not a string. The
        // is_string test above must stay ahead of it, since no try block covers this loop.
        auto bytes = base64Decode(px->get_ref<const std::string&>());
        if (!bytes) return fail("A sprite's pixels are not valid base64");
        sprite.id = *idv;
        sprite.width = *wv;
        sprite.height = *hv;
        sprite.hotspotX = *hxv;
        sprite.hotspotY = *hyv;
        sprite.pixels = std::move(*bytes);
        out.sprites.push_back(std::move(sprite));
    }
    out.frames.reserve(frames->size());
    for (const auto& f : *frames) {
        if (!f.is_object()) return fail("A frame is not an object");
        const json *t = member(f, "t"), *x = member(f, "x"), *y = member(f, "y"), *sid = member(f, "spriteID");
        if (!t || !x || !y || !sid) return fail("A frame lacks a key");
        auto tv = numberValue(*t), xv = numberValue(*x), yv = numberValue(*y);
        auto sv = integerValue(*sid);
        if (!tv || !xv || !yv || !sv) return fail("A frame has a value of the wrong type");
        out.frames.push_back(CursorFrame{*tv, *xv, *yv, *sv});
    }
    return out;
}

Result<CursorRecording> CursorSidecar::read(const std::string& path) {
    auto bytes = foundation::FileSystem::readFile(path);
    // Code 2 means the file could not be read; failures in its content come from decode with code
    // 1.
    if (!bytes) return Error{"CursorSidecar", 2, "Cannot read " + path};
    return decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Status CursorSidecar::write(const std::string& path, const CursorRecording& recording) {
    // Encoding finishes before the file is touched, so a recording that cannot be encoded leaves
    // an existing sidecar as it was.
    auto text = encode(recording);
    if (!text) return text.error();
    return foundation::FileSystem::atomicWrite(path, std::string_view(text.value()));
}

}  // namespace pelorin
