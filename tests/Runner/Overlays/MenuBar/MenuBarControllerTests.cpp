/*
 * Checks the status menu's items and titles, the routing of clicks to the open and toggle
 * callbacks, and how the status icon is drawn and coloured. The controller never starts or stops
 * anything in these tests: it calls back, and its own state changes only through setRecording.
 * Menu content is brought up to date by menuNeedsUpdate, so a menu can lag behind the state. The
 * icon tests look at single pixels and use a stand-alone tray manager on its own X connection to
 * supply a colour.
 */
#include "Runner/Overlays/MenuBar/MenuBarController.h"
#include "Runner/Overlays/Strings/NativeStringsStore.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QPalette>

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pelorin {
namespace {

// A controller whose callbacks only count. They capture this, so a Menu must stay where it was
// built. The counters come before the controller so that they are initialised first.
struct Menu {
    int opens = 0, toggles = 0;
    MenuBarController controller{[this] { ++opens; }, [this] { ++toggles; }};

    // The visible items' titles, as the menu shows them when it opens.
    std::vector<std::string> visibleTitles() {
        // Must run before the actions are read, since titles and visibility are refreshed here and
        // not by setRecording alone.
        controller.menuNeedsUpdate();
        std::vector<std::string> out;
        for (QAction* a : controller.menu()->actions())
            if (a->isVisible()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return out;
    }
    // Looks an action up by its object name. The result is null for an unknown name, and the
    // callers dereference it unchecked.
    QAction* item(const char* name) { return controller.menu()->findChild<QAction*>(name); }
};

TEST(MenuBarController, ItemsByRecordingState) {
    Menu m;
    EXPECT_EQ(m.visibleTitles(), (std::vector<std::string>{"Start Recording", "-", "Open Pelorin", "-", "Quit Pelorin"}));
    m.controller.setRecording(true);
    EXPECT_EQ(m.visibleTitles(), (std::vector<std::string>{"Stop Recording", "-", "Open Pelorin", "-", "Quit Pelorin"}));
    EXPECT_EQ(m.item("status_menu_open")->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(m.item("status_menu_quit")->shortcut(), QKeySequence("Ctrl+Q"));
}

TEST(MenuBarController, ItemActionsFollowTheStateNotTheMenu) {
    Menu m;
    // Updated before recording starts and not after, which leaves the menu stale for the trigger
    // below.
    m.controller.menuNeedsUpdate();
    m.controller.setRecording(true);
    m.item("status_menu_start")->trigger();  // a stale menu's start item while recording
    EXPECT_EQ(m.toggles, 0);
    m.controller.stopClicked();
    EXPECT_EQ(m.toggles, 1);
    // The toggle callback only counted, so the controller still holds itself to be recording until
    // it is told otherwise. After this a stop click is ignored and a start click counts.
    m.controller.setRecording(false);
    m.controller.stopClicked();
    EXPECT_EQ(m.toggles, 1);
    m.controller.startClicked();
    EXPECT_EQ(m.toggles, 2);
    m.controller.openAppClicked();
    EXPECT_EQ(m.opens, 1);

    // A primary press toggles; the secondary one, or the primary with Super, opens the menu.
    m.controller.statusBarItemClicked(Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(m.toggles, 3);
    m.controller.statusBarItemClicked(Qt::RightButton, Qt::NoModifier);
    m.controller.statusBarItemClicked(Qt::LeftButton, Qt::MetaModifier);
    EXPECT_EQ(m.toggles, 3);
    // The two clicks above opened the menu; closing it keeps a popup from staying up into later
    // tests.
    m.controller.menu()->hide();
}

TEST(MenuBarController, TitlesComeFromTheStringsStoreEachTimeTheMenuOpens) {
    Menu m;
    NativeStringsStore::shared().update({{"menu.startRecording", "Începe înregistrarea"}});
    EXPECT_EQ(m.visibleTitles().front(), "Începe înregistrarea");
    // The store is shared by the whole process, so the English title is put back for the other
    // tests that compare titles. Reading it again also shows that the menu does not keep the
    // earlier text.
    NativeStringsStore::shared().update({{"menu.startRecording", "Start Recording"}});
    EXPECT_EQ(m.visibleTitles().front(), "Start Recording");
}

TEST(MenuBarController, StatusImages) {
    const QColor ink(0, 0, 0);
    QImage idle = MenuBarController::statusImage(false, ink);
    QImage recording = MenuBarController::statusImage(true, ink);
    ASSERT_EQ(idle.size(), QSize(18, 18));
    // Only the alpha matters here, as the shape is the same in whatever ink it is drawn. In the 18
    // by 18 image (9, 9) is the centre, (2, 9) lies 7 pixels left of it on the ring and (4, 9)
    // lies 5 left.
    auto alphaAt = [](const QImage& i, int x, int y) { return qAlpha(i.pixel(x, y)); };
    // Idle: a ring with a centre dot; between them, nothing.
    EXPECT_GT(alphaAt(idle, 9, 9), 200);
    EXPECT_GT(alphaAt(idle, 2, 9), 100);
    EXPECT_EQ(alphaAt(idle, 4, 9), 0);
    // Recording: a disc with a square hole.
    EXPECT_EQ(alphaAt(recording, 9, 9), 0);
    // This same pixel is empty in the idle image, so it tells the two shapes apart.
    EXPECT_GT(alphaAt(recording, 4, 9), 200);
    EXPECT_FALSE(MenuBarController::statusIcon(true).isNull());
}

// A tray manager for the scope's life: owns the screen's tray selection and advertises a
// symbol colour, as panels that draw light symbols on dark backgrounds do.
class FakeTray {
public:
    explicit FakeTray(unsigned long red, unsigned long green, unsigned long blue) {
        dpy_ = XOpenDisplay(nullptr);
        // On failure the members keep their null values, ok() reports false and the destructor
        // does nothing.
        if (!dpy_) return;
        const int screen = DefaultScreen(dpy_);
        // Never mapped: the window only has to own the selection and carry the property.
        window_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), 0, 0, 1, 1, 0, 0, 0);
        // Four colours of three 16-bit channels each, with the symbol colour first. Xlib takes
        // 32-bit property data as an array of longs, even where a long has 64 bits, hence the
        // element type.
        unsigned long colours[12] = {red, green, blue, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0};
        // Set before the selection is taken, so that whoever finds the owner also finds its
        // colours.
        XChangeProperty(dpy_, window_, XInternAtom(dpy_, "_NET_SYSTEM_TRAY_COLORS", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(colours), 12);
        // There is one tray selection for each screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
        const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
        XSetSelectionOwner(dpy_, XInternAtom(dpy_, selection.c_str(), False), window_, CurrentTime);
        // The controller does not use this connection, so the server must have handled the
        // requests before the constructor returns.
        XSync(dpy_, False);
    }
    ~FakeTray() {
        if (!dpy_) return;
        // When the owner window goes, the server clears the selection, which is how the tray
        // disappears at the end of the scope.
        XDestroyWindow(dpy_, window_);
        XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }

private:
    Display* dpy_ = nullptr;
    Window window_ = 0;
};

// The icon is a mask; its colour is the one the tray asks for, else the text colour.
TEST(MenuBarController, TheIconIsAMaskInTheTraysColour) {
    REQUIRE_DISPLAY();
    EXPECT_TRUE(MenuBarController::statusIcon(false).isMask());
    EXPECT_TRUE(MenuBarController::statusIcon(true).isMask());
    EXPECT_EQ(MenuBarController::symbolColour(), QApplication::palette().color(QPalette::WindowText)) << "no tray runs";
    {
        FakeTray tray(0xFFFF, 0xEEEE, 0xDDDD);
        ASSERT_TRUE(tray.ok());
        // Each 16-bit channel comes down to 8 bits: 0xEEEE becomes 0xEE.
        EXPECT_EQ(MenuBarController::symbolColour(), QColor(0xFF, 0xEE, 0xDD));
        const QImage idle = MenuBarController::statusIcon(false).pixmap(18, 18).toImage();
        EXPECT_EQ(QColor(idle.pixel(9, 9)).rgb(), QColor(0xFF, 0xEE, 0xDD).rgb()) << "the centre dot";
    }
    // The colour is looked up anew on each call; a cached one would still be the tray's.
    EXPECT_EQ(MenuBarController::symbolColour(), QApplication::palette().color(QPalette::WindowText)) << "the tray went";
}

}  // namespace
}  // namespace pelorin
