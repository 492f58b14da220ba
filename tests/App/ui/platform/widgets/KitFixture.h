#pragma once
// A shown window for kit widgets, in the light theme, and helpers to click and find them.
#include "App/ui/theme/theme_builders.h"
#include "App/ui/theme/theme_host.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace pelorin::ui::test {

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ThemeHost::instance().setBrightness(Brightness::light, false);
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("kit_test_window"));
        window->resize(800, 600);
    }
    void TearDown() override {
        window.reset();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // Shows the window and waits until it is on screen.
    void show() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    template <class T>
    T* find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    static void click(QWidget* w, QPoint at = QPoint()) {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
    }

    std::unique_ptr<QWidget> window;
};

}  // namespace pelorin::ui::test
