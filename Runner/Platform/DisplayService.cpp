/*
 * Describes displays and windows for the UI and finds which display holds a window, a rectangle or
 * the pointer. Most queries start from a snapshot that pairs the display list with the coordinate
 * space derived from it, and overloads taking both let a caller reuse one snapshot for many
 * entries. Containment is tested in root coordinates, whereas displays are reported from the
 * bottom left and windows in global coordinates. Failed X queries end in an empty result or a
 * fallback display.
 */
#include "Runner/Platform/DisplayService.h"

#include "Frameworks/Graphics/Pointer.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Runner/Logging/LogFormat.h"
#include "Runner/Logging/NativeLogger.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace pelorin {
namespace {

constexpr const char* kCategory = "Display";

// Rounds all four values down and keeps each side at least 1: x 10.7 with width 0.4 becomes 10 and
// 1, and x -0.5 becomes -1. fmax also turns a NaN side into 1, so a caller that must refuse such
// sizes has to test before calling this.
gfx::Rect floored(const gfx::Rect& r) {
    return {std::floor(r.x), std::floor(r.y), std::fmax(std::floor(r.width), 1.0), std::fmax(std::floor(r.height), 1.0)};
}

struct Snapshot {
    std::vector<gfx::DisplayInfo> displays;
    gfx::CoordinateSpace space;
};

Snapshot snapshot() {
    Snapshot s;
    // A failed query leaves the list empty, and the space is then computed from no displays.
    if (auto list = gfx::currentDisplays()) s.displays = std::move(list).value();
    s.space = gfx::coordinateSpaceFor(s.displays);
    return s;
}

}  // namespace

std::vector<gfx::DisplayInfo> DisplayService::screens() const { return snapshot().displays; }

DisplayID DisplayService::mainDisplayID() { return gfx::mainDisplayID(); }

std::optional<engine::EncodableMap> DisplayService::screenDescription(int index, const gfx::DisplayInfo& screen) const {
    return screenDescription(index, screen, snapshot().space);
}

std::optional<engine::EncodableMap> DisplayService::screenDescription(int index, const gfx::DisplayInfo& screen,
                                                                      const gfx::CoordinateSpace& space) const {
    // Id 0 means there is no usable display number, so no entry is made.
    if (screen.id == 0) return std::nullopt;
    gfx::Rect frame = space.rootToBottomLeft(screen.frame);
    return engine::EncodableMap{
        {"id", static_cast<unsigned>(screen.id)},
        {"name", "Screen " + std::to_string(index + 1)},
        {"x", frame.x},
        {"y", frame.y},
        {"width", frame.width},
        {"height", frame.height},
        {"scale", screen.scale},
    };
}

engine::EncodableList DisplayService::screenDescriptions() const {
    auto s = snapshot();
    engine::EncodableList out;
    for (size_t i = 0; i < s.displays.size(); ++i)
        if (auto m = screenDescription(int(i), s.displays[i], s.space)) out.emplace_back(std::move(*m));
    return out;
}

// The result is also empty when there is no X connection or the listing fails, so callers can't
// tell those cases from a desktop without windows.
std::vector<gfx::WindowInfo> DisplayService::onScreenWindows() const {
    gfx::XConnection* c = gfx::XConnection::forCurrentThread();
    if (!c) return {};
    auto list = gfx::listWindows(*c, gfx::WindowListOptions{true, true});
    if (!list) return {};
    return std::move(list).value();
}

std::optional<engine::EncodableMap> DisplayService::windowDescription(const gfx::WindowInfo& entry) const {
    auto s = snapshot();
    return windowDescription(entry, s.displays, s.space);
}

std::optional<engine::EncodableMap> DisplayService::windowDescription(const gfx::WindowInfo& entry,
                                                                      const std::vector<gfx::DisplayInfo>& displays,
                                                                      const gfx::CoordinateSpace& space) const {
    if (entry.layer != gfx::kNormalLayer) return std::nullopt;
    if (entry.id == 0) return std::nullopt;
    gfx::Rect bounds = space.rootToGlobal(entry.bounds);
    // Written as a negated comparison so that NaN is refused too. The test comes before flooring:
    // a width of 1.5 passes and is reported as 1.
    if (!(bounds.width > 1) || !(bounds.height > 1)) return std::nullopt;
    gfx::Rect fb = floored(bounds);
    engine::EncodableMap map{
        {"windowId", static_cast<unsigned>(entry.id)},
        {"appName", entry.ownerName ? *entry.ownerName : std::string("App")},
        {"title", entry.title.value_or("")},
        {"bounds", engine::EncodableMap{{"x", fb.x}, {"y", fb.y}, {"width", fb.width}, {"height", fb.height}}},
    };
    if (entry.pid) map.emplace_back("pid", static_cast<long long>(*entry.pid));
    // The key is left out when the window touches no display, as pid is when unknown.
    if (auto d = displayIDForRect(fb, displays, space)) map.emplace_back("displayId", static_cast<unsigned>(*d));
    return map;
}

// Tries the focused window, then the first visible top-level window or dialog, then the main
// display. The answer is 0 only when no main display with an id is found either.
DisplayID DisplayService::appWindowDisplayID() const {
    auto s = snapshot();
    auto mainID = [&]() -> DisplayID {
        auto m = gfx::mainDisplay(s.displays);
        return m ? m->id : 0;
    };
    if (!qGuiApp) return mainID();
    QWindow* window = QGuiApplication::focusWindow();
    if (!window) {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->isVisible() && (w->type() == Qt::Window || w->type() == Qt::Dialog)) {
                window = w;
                break;
            }
        }
    }
    if (!window) return mainID();
    QScreen* screen = window->screen();
    if (!screen) return mainID();
    QRect geo = window->frameGeometry();
    QPoint origin = screen->geometry().topLeft();
    // The centre decides for a window that spans two displays. Dividing by 2.0 keeps the half
    // pixel: a width of 801 adds 400.5.
    gfx::Point root = gfx::qtLogicalToRoot(gfx::Point{geo.x() + geo.width() / 2.0, geo.y() + geo.height() / 2.0},
                                           gfx::Point{double(origin.x()), double(origin.y())},
                                           window->devicePixelRatio());
    if (auto d = gfx::displayContaining(s.displays, root); d && d->id != 0) return d->id;
    return mainID();
}

std::optional<DisplayID> DisplayService::displayIDUnderMouse() const {
    gfx::XConnection* c = gfx::XConnection::forCurrentThread();
    if (!c) return std::nullopt;
    auto p = gfx::queryPointer(*c);
    if (!p) return std::nullopt;
    // Pointer and displays are both read in root coordinates over the same connection, so no
    // conversion is needed before comparing them.
    auto displays = gfx::queryDisplays(*c);
    if (!displays) return std::nullopt;
    auto d = gfx::displayContaining(displays.value(), p.value());
    if (!d || d->id == 0) return std::nullopt;
    return d->id;
}

std::optional<DisplayID> DisplayService::displayIDForRect(const gfx::Rect& globalTopLeft) const {
    auto s = snapshot();
    return displayIDForRect(globalTopLeft, s.displays, s.space);
}

// Returns the first display in list order that the rectangle touches, not the one with the largest
// overlap. With displays at root x 0 and 1920, each 1920 wide, a window from 1900 to 2700 belongs
// to the first, though only 20 of its 800 pixels lie there.
std::optional<DisplayID> DisplayService::displayIDForRect(const gfx::Rect& globalTopLeft,
                                                          const std::vector<gfx::DisplayInfo>& displays,
                                                          const gfx::CoordinateSpace& space) {
    gfx::Rect root = space.globalToRoot(globalTopLeft);
    for (const auto& d : displays)
        if (d.frame.intersects(root)) return d.id;
    return std::nullopt;
}

std::optional<WindowCaptureTarget> DisplayService::captureTarget(WindowID windowID) const {
    gfx::XConnection* c = gfx::XConnection::forCurrentThread();
    // Starts as an error so that a missing connection and a failed listing take the same exit
    // below.
    Result<std::vector<gfx::WindowInfo>> list = Error{"X11", 1, "no display"};
    if (c) list = gfx::listWindows(*c, gfx::WindowListOptions{true, true});
    if (!list) {
        NativeLogger::warning(kCategory, "captureTarget: CGWindowListCopyWindowInfo returned nil");
        return std::nullopt;
    }
    // Points into the list above, so the list has to stay alive and unchanged while match is used.
    const gfx::WindowInfo* match = nullptr;
    for (const auto& w : list.value()) {
        if (w.id == windowID) {
            match = &w;
            break;
        }
    }
    if (!match) {
        NativeLogger::warning(kCategory, "captureTarget: window " + std::to_string(windowID) +
                                             " not found in current list (count=" +
                                             std::to_string(list->size()) + ")");
        return std::nullopt;
    }
    auto s = snapshot();
    gfx::Rect bounds = s.space.rootToGlobal(match->bounds);
    // Has to come before flooring, which would turn a NaN size into 1 and hide it.
    if (!std::isfinite(bounds.x) || !std::isfinite(bounds.y) || !std::isfinite(bounds.width) ||
        !std::isfinite(bounds.height)) {
        NativeLogger::warning(kCategory, "captureTarget: no bounds for window " + std::to_string(windowID));
        return std::nullopt;
    }
    gfx::Rect fb = floored(bounds);
    // Tested after flooring, so a width of 1.9 becomes 1 and is refused.
    if (fb.width > 1 && fb.height > 1) {
        auto d = displayIDForRect(fb, s.displays, s.space);
        // A window outside all displays still gets a target, on the main display, or with id 0
        // when there is none.
        DisplayID id = d ? *d : [&]() -> DisplayID {
            auto m = gfx::mainDisplay(s.displays);
            return m ? m->id : 0;
        }();
        return WindowCaptureTarget{id, fb};
    }
    NativeLogger::warning(kCategory,
                          "captureTarget: tiny rect for window " + std::to_string(windowID) + ": " + logRectText(fb));
    return std::nullopt;
}

}  // namespace pelorin
