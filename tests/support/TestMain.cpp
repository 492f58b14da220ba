#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// One Qt application for every test executable: tests post to the main queue and
// spin the event loop through support/EventLoop.h.
int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
