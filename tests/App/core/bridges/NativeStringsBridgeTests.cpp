// The six native menu texts: pushed once per language, again after a failure.
#include "App/core/bridges/native_strings_bridge.h"
#include "tests/App/NativeStub.h"

#include <gtest/gtest.h>

using namespace pelorin::app;
using namespace pelorin::test;

// Counts the pushes through the whole sequence: English attached twice makes one, Romanian a
// second, the failed English a third, and English once more a fourth. A failed push must not mark
// its language as done.
TEST(NativeStringsBridge, PushesOncePerLanguageAndRetriesAfterAFailure) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    NativeStringsBridge strings(bridge);
    auto& en = AppLocalizations::of(AppLanguage::en);
    auto& ro = AppLocalizations::of(AppLanguage::ro);

    strings.attachContext(&en);
    strings.attachContext(&en);
    ASSERT_TRUE(pumpUntil([&] { return native.count("cacheLocalizedStrings") == 1; }));
    // A wrong second push would come late, so the count is checked again after a pause.
    pumpFor(30);
    EXPECT_EQ(native.count("cacheLocalizedStrings"), 1u);

    strings.attachContext(&ro);
    ASSERT_TRUE(pumpUntil([&] { return native.count("cacheLocalizedStrings") == 2; }));
    auto args = native.callsOf("cacheLocalizedStrings")[1].arguments;
    EXPECT_EQ(*args.find("menu.startRecording")->asString(), "Începe Înregistrarea");
    ASSERT_EQ(args.asMap()->size(), 6u);
    // The first entry is checked by position, so the order of the texts matters as well as their
    // keys.
    EXPECT_EQ(*args.asMap()->front().first.asString(), "menu.startRecording");

    native.answers["cacheLocalizedStrings"] = Answer::fail("BUSY");
    strings.attachContext(&en);
    ASSERT_TRUE(pumpUntil([&] { return native.count("cacheLocalizedStrings") == 3; }));
    // Lets the failure reply arrive before the answer is removed and the language attached again.
    pumpFor(30);
    native.answers.erase("cacheLocalizedStrings");
    strings.attachContext(&en);
    ASSERT_TRUE(pumpUntil([&] { return native.count("cacheLocalizedStrings") == 4; })) << "retried at the next attach";
    EXPECT_EQ(*native.callsOf("cacheLocalizedStrings")[3].arguments.find("menu.quit")->asString(), "Quit Pelorin");
}

TEST(NativeStringsBridge, TextsWithoutALocalisationObject) {
    // A null localisation falls back to English texts, with the same six entries in a fixed order,
    // which is why they can be checked by index.
    auto strings = NativeStringsBridge::stringsFor(nullptr);
    ASSERT_EQ(strings.size(), 6u);
    EXPECT_EQ(strings[4], (std::pair<std::string, std::string>{"accessibility.startRecording", "Start recording"}));
    auto ar = NativeStringsBridge::stringsFor(&AppLocalizations::of(AppLanguage::ar));
    EXPECT_EQ(ar[0].second, "بدء التسجيل");
}
