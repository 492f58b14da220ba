#pragma once
// The cursor sidecar format: the model (CursorRecording, CursorSprite, CursorFrame), its
// compact JSON encoding, the strict reader every reader of the file uses, and the atomic writer.
//
// Reader rules (plus hardening against malformed files):
//   1. One JSON object with "sprites" and "frames", each an array.
//   2. Every sprite holds "id", "width", "height" (integers), "hotspotX", "hotspotY" (numbers)
//      and "pixels" (string); every frame "t", "x", "y" (numbers) and "spriteID" (integer).
//      A missing key, null or wrong JSON type fails the whole file.
//   3. Integers are whole numbers within signed 64 bits (5.0 reads as 5, 5.5 fails); numbers are
//      any finite JSON number.
//   4. "pixels" is strict base64 (standard alphabet, "=" padding, no whitespace).
//   5. Unknown keys are ignored at every level.
//   6. Nothing beyond types is checked: a sprite with a zero, negative or oversized size, a byte
//      count that overflows, or "pixels" of another length than width x height x 4 is kept
//      with the rest of the file; it has no usable image. Readers that draw a sprite check
//      CursorSprite::pixelsMatchSize() (or media::makeSpriteImage) first.
// A failure gives no model at all.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

struct CursorSprite {
    int64_t id = 0;
    int64_t width = 0;   // pixels; as read from the file (a bad size means no usable image)
    int64_t height = 0;
    double hotspotX = 0;  // bitmap pixels from the left edge
    double hotspotY = 0;  // bitmap pixels from the top edge
    std::vector<uint8_t> pixels;  // width x height x 4: R, G, B, A premultiplied, rows top-down

    // True when the size is at least 1 x 1, width x height x 4 stays within kMaxSpriteBytes and
    // `pixels` holds exactly that many bytes (safe to read as a bitmap).
    bool pixelsMatchSize() const;
    bool operator==(const CursorSprite&) const = default;
};

struct CursorFrame {
    double t = 0;          // seconds; 0 is the recording's first video frame
    double x = 0;          // 0 at the capture rectangle's left edge, 1 at its right edge
    double y = 0;          // 0 at its top edge, 1 at its bottom edge
    int64_t spriteID = -1; // -1: the pointer was outside the capture rectangle
    bool operator==(const CursorFrame&) const = default;
};

struct CursorRecording {
    std::vector<CursorSprite> sprites;
    std::vector<CursorFrame> frames;
    bool operator==(const CursorRecording&) const = default;
};

struct CursorSidecar {
    // Largest decoded sprite bitmap the reader accepts (width x height x 4 bytes).
    static constexpr int64_t kMaxSpriteBytes = int64_t(1) << 28;

    // The movie's path with its last extension replaced by "cursor.json" (clip.mov -> clip.cursor.json).
    static std::string sidecarPath(const std::string& moviePath);

    // Compact JSON, keys in the model's field order. Fails (domain "CursorSidecar") for a value
    // that JSON cannot carry (a non-finite number).
    static Result<std::string> encode(const CursorRecording& recording);
    static Result<CursorRecording> decode(std::string_view json);

    // Whole-file read and decode; a missing file is an error like an undecodable one.
    static Result<CursorRecording> read(const std::string& path);
    // Encodes and writes atomically (temporary file in the same folder, then rename).
    static Status write(const std::string& path, const CursorRecording& recording);

    static std::string base64Encode(std::span<const uint8_t> bytes);
    static std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);
};

}  // namespace pelorin
