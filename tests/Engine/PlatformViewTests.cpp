// Platform view registry: factories by type, create and dispose by id.
#include "Engine/PlatformView.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

using namespace pelorin::engine;
using pelorin::test::pumpUntil;

namespace {

// Exercises a registry that makes widgets through factories found by type name and keeps them by
// id until they are disposed of. This factory notes the id and arguments before it decides whether
// to fail, so a test can see what reached it through the registry. Widgets can vanish behind a
// test's back, so they are watched through QPointer, which turns null when its object is
// destroyed.
struct LabelFactory : PlatformViewFactory {
    std::vector<std::pair<int64_t, EncodableValue>> made;
    bool fail = false;
    QWidget* create(int64_t viewId, const EncodableValue& args) override {
        made.emplace_back(viewId, args);
        if (fail) return nullptr;
        auto* label = new QLabel;
        if (auto text = args.find("text"); text && text->asString())
            label->setText(QString::fromStdString(*text->asString()));
        return label;
    }
};

bool pumpDeletes(const std::function<bool()>& done) {
    return pumpUntil([&] {
        // Dispatches pending deleteLater requests for all objects by hand, as Qt does not carry
        // them out in a plain processEvents call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
    });
}

}  // namespace

TEST(PlatformViewRegistry, CreateAndDispose) {
    PlatformViewRegistry registry;
    auto factory = std::make_shared<LabelFactory>();
    ASSERT_TRUE(registry.registerViewFactory("inline_preview_view", factory));
    EXPECT_TRUE(registry.hasViewFactory("inline_preview_view"));

    EncodableValue args(EncodableMap{{EncodableValue("text"), EncodableValue("hello")},
                                     {EncodableValue("big"), EncodableValue(std::in_place_type<int64_t>, 7)}});
    auto created = registry.create("inline_preview_view", 3, args);
    ASSERT_TRUE(created.ok()) << created.error().description;
    auto* label = qobject_cast<QLabel*>(created.value());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "hello");
    EXPECT_EQ(registry.view(3), label);
    ASSERT_EQ(factory->made.size(), 1u);
    EXPECT_EQ(factory->made[0].first, 3);
    // The arguments went through the standard codec: a small int64 arrives as int32.
    EXPECT_TRUE(factory->made[0].second.find("big")->is<int32_t>());
    // An id chosen by the caller moves the counter along, so the next one handed out cannot clash
    // with 3.
    EXPECT_GT(registry.nextViewId(), 3);

    QPointer<QWidget> watch(label);
    ASSERT_TRUE(registry.dispose(3).ok());
    // The id is released at once, while the widget itself may last until the deferred deletes are
    // pumped.
    EXPECT_EQ(registry.view(3), nullptr);
    EXPECT_TRUE(pumpDeletes([&] { return watch.isNull(); }));
    EXPECT_FALSE(registry.dispose(3).ok());  // already gone
}

TEST(PlatformViewRegistry, Errors) {
    PlatformViewRegistry registry;
    auto unknown = registry.create("nope", 1, EncodableValue());
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().domain, "PlatformViews");

    auto factory = std::make_shared<LabelFactory>();
    ASSERT_TRUE(registry.registerViewFactory("t", factory));
    EXPECT_FALSE(registry.registerViewFactory("t", std::make_shared<LabelFactory>()));  // taken
    EXPECT_FALSE(registry.registerViewFactory("u", nullptr));

    ASSERT_TRUE(registry.create("t", 1, EncodableValue()).ok());
    EXPECT_FALSE(registry.create("t", 1, EncodableValue()).ok());  // id in use
    EXPECT_FALSE(registry.create("t", 2, BinaryMessage{0xff}).ok());  // undecodable arguments
    // The create below fails through this flag, which also shows that the refused second
    // registration did not replace the first factory.
    factory->fail = true;
    EXPECT_FALSE(registry.create("t", 4, EncodableValue()).ok());
    EXPECT_EQ(registry.view(4), nullptr);
    EXPECT_FALSE(registry.dispose(99).ok());
}

TEST(PlatformViewRegistry, ParentedViewsAndRegistryDestruction) {
    QWidget parent;
    QPointer<QWidget> kept, parented;
    {
        PlatformViewRegistry registry;
        registry.registerViewFactory("t", std::make_shared<LabelFactory>());
        kept = registry.create("t", 1, EncodableValue()).value();
        parented = registry.create("t", 2, EncodableValue()).value();
        parented->setParent(&parent);
        delete parented.data();  // the App's tree deleted it: the registry must not touch it again
        EXPECT_EQ(registry.view(2), nullptr);
        // The id still counts as registered although its widget is gone, so disposing of it
        // succeeds, unlike an id that was never created.
        EXPECT_TRUE(registry.dispose(2).ok());
    }
    // Nothing is pumped here: the registry's destructor deletes the widget directly.
    EXPECT_TRUE(kept.isNull());  // still registered when the registry went: deleted with it
}
