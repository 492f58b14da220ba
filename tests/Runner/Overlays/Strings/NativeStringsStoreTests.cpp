/*
 * Looks up native strings by key and checks that an update replaces just the keys it names.
 */
#include "Runner/Overlays/Strings/NativeStringsStore.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(NativeStringsStore, DefaultsUpdatesAndUnknownKeys) {
    NativeStringsStore store;
    EXPECT_EQ(store.string("menu.startRecording"), "Start Recording");
    EXPECT_EQ(store.string("menu.quit"), "Quit Pelorin");
    // An empty update leaves the built-in texts in place.
    store.update({});
    EXPECT_EQ(store.string("menu.openApp"), "Open Pelorin");
    store.update({{"menu.quit", "Închide Pelorin"}});
    EXPECT_EQ(store.string("menu.quit"), "Închide Pelorin");
    EXPECT_EQ(store.string("menu.stopRecording"), "Stop Recording");
    // An unknown key comes back as its own text.
    EXPECT_EQ(store.string("no.such.key"), "no.such.key");
}

}  // namespace
}  // namespace pelorin
