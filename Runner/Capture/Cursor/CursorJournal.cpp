/*
 * Turns samples into lines of text as they come and turns such a file back into a recording. Each
 * writer method formats one record and passes it to line(), which flushes it at once; the instance
 * owns the open file and its in-use mark until close(), discard() or destruction. read() needs no
 * instance: it gathers start, time zero, sprites and stamped frames, then has
 * CursorRecorder::applyTimeZero compute the times just as a normal stop does. Sprites must be
 * written before the frames that use them, because read() checks each frame against the sprites
 * found so far.
 */
#include "Runner/Capture/Cursor/CursorJournal.h"

#include "Frameworks/Foundation/FileSystem.h"
#include "Runner/Capture/Cursor/CursorRecorder.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Services/AppPaths.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace pelorin {
namespace {

// 17 significant digits bring a double back exactly: 0.1 is written as 0.10000000000000001 and
// parses to the same value.
std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

std::string CursorJournal::journalPath(const std::string& moviePath) {
    return AppPaths::replacingExtension(moviePath, "cursor.journal");
}

// Opening truncates, so an older journal at this path is lost. A failed mark is only logged and
// the journal is written all the same.
std::optional<CursorJournal> CursorJournal::create(const std::string& path, int64_t startNanos) {
    std::FILE* f = std::fopen(path.c_str(), "we");
    if (!f) return std::nullopt;
    CursorJournal journal(path, f);
    if (auto marked = foundation::FileInUse::mark(path)) journal.inUse_ = std::move(marked).value();
    else NativeLogger::warning("CursorRecorder", "The cursor journal could not be marked in use", {{"path", path}, {"error", marked.error().description}});
    journal.line("b " + std::to_string(startNanos));
    return journal;
}

// The source is left with a null file, so its destructor does not close the handle a second time.
CursorJournal::CursorJournal(CursorJournal&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::exchange(other.file_, nullptr)),
      inUse_(std::move(other.inUse_)),
      writeFailed_(other.writeFailed_) {}

CursorJournal& CursorJournal::operator=(CursorJournal&& other) noexcept {
    if (this == &other) return *this;
    // The handle held so far must be closed before it is overwritten, or it would leak.
    if (file_) std::fclose(file_);
    path_ = std::move(other.path_);
    file_ = std::exchange(other.file_, nullptr);
    inUse_ = std::move(other.inUse_);
    writeFailed_ = other.writeFailed_;
    return *this;
}

CursorJournal::~CursorJournal() {
    if (file_) std::fclose(file_);
}

// Does nothing once the file is closed, so late records are harmless. The flush after each line
// moves it out of the stdio buffer, which would die with the process. After a failure later lines
// are still tried; only the warning is held back.
void CursorJournal::line(const std::string& text) {
    if (!file_) return;
    const bool written = std::fputs(text.c_str(), file_) >= 0 && std::fputc('\n', file_) != EOF && std::fflush(file_) == 0;
    if (written || writeFailed_) return;
    writeFailed_ = true;  // a full disk fails every later line too: said once
    NativeLogger::warning("CursorRecorder", "Cannot write the cursor journal", {{"path", path_}, {"error", std::strerror(errno)}});
}

void CursorJournal::timeZero(int64_t nanos) { line("z " + std::to_string(nanos)); }

// The pixels go last because they may be empty: read() can then still parse the five numbers
// before them.
void CursorJournal::sprite(const CursorSprite& s) {
    line("s " + std::to_string(s.id) + " " + std::to_string(s.width) + " " + std::to_string(s.height) + " " +
         number(s.hotspotX) + " " + number(s.hotspotY) + " " + CursorSidecar::base64Encode(s.pixels));
}

// The frame's own t is not written; read() works it out from nanos.
void CursorJournal::frame(int64_t nanos, const CursorFrame& f) {
    line("f " + std::to_string(nanos) + " " + number(f.x) + " " + number(f.y) + " " + std::to_string(f.spriteID));
}

void CursorJournal::discard() {
    close();
    ::unlink(path_.c_str());
}

// May be called twice: the null file makes the second call, and the destructor after it, skip
// fclose.
void CursorJournal::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    inUse_.reset();
}

Result<CursorRecording> CursorJournal::read(const std::string& path) {
    const auto bytes = foundation::FileSystem::readText(path);
    if (!bytes) return Error{"CursorJournal", 1, "Cannot read " + path};
    std::istringstream in(*bytes);
    std::optional<int64_t> start, zero;
    std::vector<std::pair<int64_t, CursorFrame>> frames;
    CursorRecording out;
    std::string text;
    while (std::getline(in, text)) {
        // Half a number would still parse: 0.25 cut to 0.2 is a valid but wrong position.
        if (in.eof()) break;  // no line end: cut short by the kill
        std::istringstream ls(text);
        char kind = 0;
        ls >> kind;
        if (kind == 'b' || kind == 'z') {
            int64_t v = 0;
            if (ls >> v) (kind == 'b' ? start : zero) = v;
        } else if (kind == 's') {
            CursorSprite s;
            std::string pixels;
            if (!(ls >> s.id >> s.width >> s.height >> s.hotspotX >> s.hotspotY)) continue;
            ls >> pixels;  // may be empty for a sprite without bytes
            auto bytes = CursorSidecar::base64Decode(pixels);
            // A sprite's id must be its index in the list, as frames refer to it that way. If the
            // line of sprite 1 is skipped, sprite 2 finds a list of size 1 and is skipped too.
            if (!bytes || s.id != int64_t(out.sprites.size())) continue;
            s.pixels = std::move(*bytes);
            out.sprites.push_back(std::move(s));
        } else if (kind == 'f') {
            int64_t nanos = 0;
            CursorFrame f;
            if (!(ls >> nanos >> f.x >> f.y >> f.spriteID)) continue;
            // An id of -1, meaning no sprite, passes; a frame naming a sprite that was not
            // accepted is dropped.
            if (!std::isfinite(f.x) || !std::isfinite(f.y) || f.spriteID >= int64_t(out.sprites.size())) continue;
            frames.emplace_back(nanos, f);
        }
    }
    // Falls back from the z record to the b record, then to the first frame, then to 0 for an
    // empty journal.
    const int64_t timeZero = zero.value_or(start.value_or(frames.empty() ? 0 : frames.front().first));
    out.frames = CursorRecorder::applyTimeZero(frames, timeZero);
    return out;
}

}  // namespace pelorin
