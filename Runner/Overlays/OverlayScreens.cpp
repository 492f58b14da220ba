/*
 * Places overlays by converting between three spaces: global bottom-left points, X root pixels (y
 * down) and Qt logical pixels. Root pixels are the hub, so each conversion between the bottom-left
 * space and Qt passes through them. Displays are read again on each call and nothing is cached, so
 * results follow monitor changes. The test override replaces what list() returns, and so what
 * withID(), main() and forFrame() see, while the conversions keep reading the real displays.
 */
#include "Runner/Overlays/OverlayScreens.h"

#include "Frameworks/Graphics/Displays.h"
#include "Frameworks/Graphics/Pointer.h"
#include "Frameworks/Graphics/XConnection.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// An engaged but empty list means "no screens"; only nullopt means the real ones.
std::optional<std::vector<OverlayScreen>>& testScreens() {
    static std::optional<std::vector<OverlayScreen>> screens;
    return screens;
}

std::vector<gfx::DisplayInfo> displays() {
    auto d = gfx::currentDisplays();
    return d ? d.value() : std::vector<gfx::DisplayInfo>{};
}

// The Qt screen whose native geometry starts where the display does.
QScreen* qtScreenFor(const gfx::Rect& rootFrame) {
    if (!qGuiApp) return nullptr;
    for (QScreen* s : QGuiApplication::screens()) {
        QPoint o = s->geometry().topLeft();
        // Only the origin is compared: the size in geometry() is logical and differs from the
        // display's at a scale other than 1.
        if (std::lround(rootFrame.x) == o.x() && std::lround(rootFrame.y) == o.y()) return s;
    }
    return nullptr;
}

// The Qt screen whose native area holds a root pixel (the primary screen else).
QScreen* qtScreenAtRoot(gfx::Point root) {
    if (!qGuiApp) return nullptr;
    for (QScreen* s : QGuiApplication::screens()) {
        QRect g = s->geometry();
        double dpr = s->devicePixelRatio();
        // The origin is taken as it is and only the size is scaled: 1920 x 1080 logical at ratio 2
        // covers 3840 x 2160 root pixels.
        gfx::Rect native{double(g.x()), double(g.y()), g.width() * dpr, g.height() * dpr};
        if (native.contains(root)) return s;
    }
    return QGuiApplication::primaryScreen();
}

gfx::Point rootToQt(gfx::Point root) {
    QScreen* s = qtScreenAtRoot(root);
    if (!s) return root;
    QPoint o = s->geometry().topLeft();
    return gfx::rootToQtLogical(root, gfx::Point{double(o.x()), double(o.y())}, s->devicePixelRatio());
}

gfx::Point qtToRoot(gfx::Point logical) {
    // floor, not a plain cast, which rounds toward zero: -0.5 must become -1, or a point just left
    // of the origin would be looked up on the wrong side.
    QScreen* s = qGuiApp ? QGuiApplication::screenAt(QPoint(int(std::floor(logical.x)), int(std::floor(logical.y))))
                         : nullptr;
    if (!s && qGuiApp) s = QGuiApplication::primaryScreen();
    if (!s) return logical;
    QPoint o = s->geometry().topLeft();
    return gfx::qtLogicalToRoot(logical, gfx::Point{double(o.x()), double(o.y())}, s->devicePixelRatio());
}

gfx::CoordinateSpace space() {
    return gfx::coordinateSpaceFor(displays());
}

}  // namespace

std::vector<OverlayScreen> OverlayScreens::list() {
    if (testScreens()) return *testScreens();
    auto all = displays();
    auto sp = gfx::coordinateSpaceFor(all);
    std::vector<OverlayScreen> out;
    for (const auto& d : all) {
        if (d.id == 0) continue;
        OverlayScreen s;
        s.id = d.id;
        s.frame = sp.rootToBottomLeft(d.frame);
        // The whole frame stands unless Qt reports a smaller work area that still overlaps it.
        s.visibleFrame = s.frame;
        if (QScreen* q = qtScreenFor(d.frame)) {
            QRect avail = q->availableGeometry();
            QRect geo = q->geometry();
            if (avail.isValid() && avail != geo) {
                gfx::Point tl = qtToRoot({double(avail.left()), double(avail.top())});
                // left + width, because QRect::right() is one pixel short of the edge. With a 40
                // px top panel on a single 1920 x 1080 display at ratio 1, the corners are (0, 40)
                // and (1920, 1080), which gives a visible frame of (0, 0, 1920, 1040).
                gfx::Point br = qtToRoot({double(avail.left() + avail.width()), double(avail.top() + avail.height())});
                gfx::Rect work = sp.rootToBottomLeft(gfx::Rect{tl.x, tl.y, br.x - tl.x, br.y - tl.y});
                gfx::Rect inside = work.intersected(s.frame);
                if (!inside.isEmpty()) s.visibleFrame = inside;
            }
        }
        out.push_back(s);
    }
    return out;
}

std::optional<OverlayScreen> OverlayScreens::withID(std::optional<DisplayID> id) {
    if (!id) return std::nullopt;
    for (const auto& s : list())
        if (s.id == *id) return s;
    return std::nullopt;
}

std::optional<OverlayScreen> OverlayScreens::main() {
    auto all = list();
    if (all.empty()) return std::nullopt;
    if (testScreens()) return all.front();
    DisplayID mainID = gfx::mainDisplayID();
    for (const auto& s : all)
        if (s.id == mainID) return s;
    return all.front();
}

std::optional<OverlayScreen> OverlayScreens::forFrame(const gfx::Rect& frame) {
    std::optional<OverlayScreen> best;
    double bestArea = 0;
    for (const auto& s : list()) {
        gfx::Rect i = s.frame.intersected(frame);
        double area = i.width * i.height;
        // Strictly greater, starting from 0: a frame that overlaps nothing gets no screen, and a
        // tie keeps the earlier one.
        if (area > bestArea) bestArea = area, best = s;
    }
    return best;
}

QRect OverlayScreens::toQt(const gfx::Rect& frame) {
    gfx::Rect root = space().bottomLeftToRoot(frame);
    gfx::Point tl = rootToQt({root.x, root.y});
    gfx::Point br = rootToQt({root.maxX(), root.maxY()});
    // The size is rounded from the exact difference, not from rounded corners: edges at 10.4 and
    // 20.6 give a width of 10, not 11.
    return QRect(int(std::lround(tl.x)), int(std::lround(tl.y)), int(std::lround(br.x - tl.x)),
                 int(std::lround(br.y - tl.y)));
}

gfx::Rect OverlayScreens::fromQt(const QRect& g) {
    gfx::Point tl = qtToRoot({double(g.x()), double(g.y())});
    gfx::Point br = qtToRoot({double(g.x() + g.width()), double(g.y() + g.height())});
    return space().rootToBottomLeft(gfx::Rect{tl.x, tl.y, br.x - tl.x, br.y - tl.y});
}

QPoint OverlayScreens::toQt(gfx::Point p) {
    gfx::Point q = rootToQt(space().bottomLeftToRoot(p));
    return QPoint(int(std::lround(q.x)), int(std::lround(q.y)));
}

gfx::Point OverlayScreens::fromQt(QPoint p) {
    return space().rootToBottomLeft(qtToRoot({double(p.x()), double(p.y())}));
}

gfx::Point OverlayScreens::pointerLocation() {
    if (gfx::XConnection* c = gfx::XConnection::forCurrentThread()) {
        if (auto p = gfx::queryPointer(*c)) return space().rootToBottomLeft(*p);
    }
    return fromQt(QCursor::pos());
}

void OverlayScreens::overrideForTesting(std::optional<std::vector<OverlayScreen>> screens) {
    testScreens() = std::move(screens);
}

namespace placement {

gfx::Point clampOrigin(gfx::Point o, const gfx::Rect& v, double w, double h) {
    // The outer max handles a window wider than the area: 1600 in 0..1440 gives -160, raised to 0,
    // so any origin ends at 0. A 200 wide window asked for at 1300 ends at 1240.
    double upperX = std::max(v.minX(), v.maxX() - w);
    double upperY = std::max(v.minY(), v.maxY() - h);
    return {std::min(upperX, std::max(o.x, v.minX())), std::min(upperY, std::max(o.y, v.minY()))};
}

gfx::Point originForNormalizedCenter(gfx::Point n, const gfx::Rect& v, double w, double h) {
    // The result is not clamped: a 200 x 100 window at n = (0.5, 0) in 1440 x 900 gets (620, -50),
    // so use clampOrigin() where it must stay inside.
    return {v.minX() + v.width * n.x - w / 2, v.minY() + v.height * n.y - h / 2};
}

}  // namespace placement

}  // namespace pelorin
