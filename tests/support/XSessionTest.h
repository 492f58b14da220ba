#pragma once
// Base fixture for tests on the private X display: its own connection, and the windows and
// xrandr monitors a test makes are removed afterwards. Link pelorin_graphics and X11.
#include "Frameworks/Graphics/XConnection.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that clash with it.
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::test {

class XSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        auto c = gfx::XConnection::open();
        ASSERT_TRUE(c.ok()) << c.error().description;
        conn = std::move(c).value();
    }
    void TearDown() override {
        if (conn) {
            for (auto w : windows) {
                gfx::XErrorTrap trap(*conn);
                XDestroyWindow(conn->raw(), w);
            }
            XSync(conn->raw(), False);
        }
        for (const auto& m : monitors) run("xrandr --delmonitor " + m + " >/dev/null 2>&1");
    }
    static int run(const std::string& cmd) { return std::system(cmd.c_str()); }

    std::unique_ptr<gfx::XConnection> conn;
    std::vector<Window> windows;            // destroyed after the test
    std::vector<std::string> monitors;      // xrandr monitors deleted after the test
};

}  // namespace pelorin::test
