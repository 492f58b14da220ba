#pragma once
// Fixtures of the preview tests: a short movie with its cursor sidecar, and the workflow and
// player events of the process-wide sinks, recorded in order.
#include "Engine/EncodableValue.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Preview/PreviewSlots.h"
#include "support/TempFiles.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace pelorin::test {

// A movie of `seconds` at 30 frames a second (320 x 180), optionally with a tone.
inline std::string makePreviewMovie(const std::string& name, double seconds, bool withSound = false) {
    const std::string path = tempFile("preview", name);
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30";
    if (withSound) cmd += " -f lavfi -i sine=frequency=440:sample_rate=48000";
    cmd += " -t " + std::to_string(seconds) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 15";
    if (withSound) cmd += " -c:a aac";
    cmd += " '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

// Two 4 x 4 sprites (ids 7 and 9, hot spot 1, 1); the pointer is outside for the first 0.1 s,
// then shows sprite 7 at (0.5, 0.5), and sprite 9 at (0, 0.5) from 1.0 s.
inline CursorRecording previewCursor() {
    CursorRecording rec;
    for (int64_t id : {7, 9}) {
        CursorSprite s;
        s.id = id;
        s.width = s.height = 4;
        s.hotspotX = s.hotspotY = 1;
        s.pixels.assign(64, 255);
        rec.sprites.push_back(s);
    }
    for (int i = 0; i < 180; ++i) {
        const double t = i / 60.0;
        if (t < 0.1) rec.frames.push_back({t, 1.5, 0.5, -1});
        else if (t < 1.0) rec.frames.push_back({t, 0.5, 0.5, 7});
        else rec.frames.push_back({t, 0.0, 0.5, 9});
    }
    return rec;
}

struct RecordedEvent {
    std::string channel;  // "workflow" or "player"
    engine::EncodableValue event;
    std::string text(const std::string& key) const {
        auto v = event.find(key);
        return v && v->asString() ? *v->asString() : std::string();
    }
    int64_t number(const std::string& key) const {
        auto v = event.find(key);
        return v && v->asInt() ? *v->asInt() : -1;
    }
    std::string type() const { return text("type"); }
};

// Listens on both process-wide sinks for the life of the fixture.
struct PreviewEvents {
    std::vector<RecordedEvent> all;
    PreviewEvents() {
        PreviewSlots::currentWorkflowEventSink() = [this](const engine::EncodableMap& m) { all.push_back({"workflow", m}); };
        PreviewSlots::currentPlayerEventSink() = [this](const engine::EncodableMap& m) { all.push_back({"player", m}); };
    }
    ~PreviewEvents() {
        PreviewSlots::currentWorkflowEventSink() = {};
        PreviewSlots::currentPlayerEventSink() = {};
        PreviewSlots::clearPendingRequests();
    }
    std::vector<RecordedEvent> ofType(const std::string& type) const {
        std::vector<RecordedEvent> out;
        for (const auto& e : all)
            if (e.type() == type) out.push_back(e);
        return out;
    }
    size_t count(const std::string& type) const { return ofType(type).size(); }
    // Types in order, ticks left out.
    std::vector<std::string> sequence() const {
        std::vector<std::string> out;
        for (const auto& e : all)
            if (e.type() != "playerTick") out.push_back(e.type() == "playerState" ? "playerState:" + e.text("state") : e.type());
        return out;
    }
};

}  // namespace pelorin::test
