#pragma once
// A window for one permissions or settings screen, under Xvfb, over the in-process native
// stub, with a fresh preference store of its own.
#include "App/app/settings/settings_controller.h"
#include "App/ui/theme/theme_host.h"
#include "tests/App/NativeStub.h"

#include <QAbstractButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pelorin::test {

struct ScreenFixture {
    NativeStub native;
    app::NativeBridge bridge{native.uiMessenger()};
    std::string storePath;
    app::StoreOpener store;
    app::SettingsController settings;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    explicit ScreenFixture(const std::string& name)
        : storePath(freshStorePath(name)), store(storeOpener(storePath)), settings(bridge, store) {
        ui::ThemeHost::instance().install();
        native.answers["getPermissionStatus"] = Answer::of(emap({}));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window->resize(1100, 760);
    }
    template <class W>
    W* show(W* widget) {
        window->layout()->addWidget(widget);
        window->show();
        EXPECT_TRUE(pumpUntil([&] { return widget->isVisible(); }));
        return widget;
    }
    app::PreferenceStore& prefs() {
        auto opened = store();
        EXPECT_TRUE(await(opened));
        return *opened.result();
    }
    template <class T = QWidget>
    T* find(const QString& id) const {
        return window->findChild<T*>(id);
    }
    // A real click once the widget is on screen.
    static bool click(QWidget* widget) {
        if (!widget || !pumpUntil([&] { return widget->isVisible() && widget->isEnabled(); })) return false;
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        return true;
    }
    bool clickId(const QString& id) { return click(find(id)); }
};

// The first visible widget of that name below `root`, or null.
template <class T = QWidget>
T* visibleChild(const QWidget* root, const QString& id) {
    for (auto* w : root->findChildren<T*>(id))
        if (w->isVisible()) return w;
    return nullptr;
}

}  // namespace pelorin::test
