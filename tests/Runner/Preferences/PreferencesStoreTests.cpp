// The native preference store.
#include "Runner/Preferences/PreferencesStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace pelorin;
using foundation::UserDefaults;
using Json = nlohmann::json;

namespace {

// Gives each test its own directory, so nothing saved by one test is seen by another. `ud` is
// declared after `dir` and is therefore destroyed first, while the directory still exists.
struct PreferencesStoreTest : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> ud;
    void SetUp() override { ud = std::make_unique<UserDefaults>(file()); }
    std::string file() const { return dir.path().toStdString() + "/defaults.json"; }
    // A fresh process: a new store on the same file (what was written survives, registrations do not).
    void restart() {
        // The old object goes before the new one is built; a plain assignment would construct the
        // new one first and have two of them on the same file for a moment.
        ud.reset();
        ud = std::make_unique<UserDefaults>(file());
    }
};

// Selects the typed getter and the JSON type check that a row of the table goes through.
enum class Kind { boolean, integer, dbl, string };
// One expected default. The JSON type of `value` matters as well as its number: 0 is an integer
// and 0.0 a float, and a row's `kind` has to agree with it.
struct DefaultRow {
    const char* key;
    Kind kind;
    Json value;
};

// The table is built on first call, so the suite instantiation below, which runs during static
// initialisation, finds it complete whatever the order of initialisation.
const std::vector<DefaultRow>& defaultsTable() {
    static const std::vector<DefaultRow> rows = {
        {"pref.recordingQuality", Kind::string, "fhd"},
        {"pref.overlayEnabled", Kind::boolean, false},
        {"pref.overlayLinked", Kind::boolean, true},
        {"pref.overlaySize", Kind::dbl, 220.0},
        {"pref.cursorEnabled", Kind::boolean, false},
        {"pref.cursorLinked", Kind::boolean, true},
        {"pref.displayTargetMode", Kind::integer, 0},
        {"pref.fileNameTemplate", Kind::string, "{appname}-{date}-{time}"},
        {"pref.indicatorPinned", Kind::boolean, false},
        {"pref.keepOriginals", Kind::boolean, true},
        {"pref.excludeRecorderApp", Kind::boolean, false},
        {"pref.excludeMicFromSystemAudio", Kind::boolean, true},
        {"pref.overlayShapeId", Kind::integer, 5},
        {"overlayShadow", Kind::integer, 0},
        {"overlayBorder", Kind::integer, 0},
        {"overlayPosition", Kind::integer, 3},
        {"overlayRoundness", Kind::dbl, 0.0},
        {"overlayOpacity", Kind::dbl, 1.0},
        {"overlayMirror", Kind::boolean, true},
        {"overlayHighlight", Kind::boolean, false},
    };
    return rows;
}

class DefaultsTable : public ::testing::TestWithParam<DefaultRow> {};

// Test names may not hold dots, so "pref.overlaySize" becomes "pref_overlaySize". Two keys that
// differ only in punctuation would collide, and names must be unique. The cast is needed because
// isalnum is undefined for negative char values.
std::string rowName(const ::testing::TestParamInfo<DefaultRow>& info) {
    std::string name;
    for (const char* p = info.param.key; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

}  // namespace

TEST_P(DefaultsTable, FreshInstallReadsTheRegisteredDefault) {
    QTemporaryDir dir;
    UserDefaults ud(dir.path().toStdString() + "/defaults.json");
    // Constructing the store is what registers the defaults, so it has to come before the first
    // read of `ud`.
    PreferencesStore store(ud);
    const DefaultRow& row = GetParam();
    auto stored = ud.objectForKey(row.key);
    // Fatal on failure, since `stored` is dereferenced from here on.
    ASSERT_TRUE(stored) << row.key;
    EXPECT_EQ(*stored, row.value);
    // JSON numbers compare equal across types (0 == 0.0), so the comparison above would accept a
    // float default stored as an integer. The type checks in these cases catch that.
    switch (row.kind) {
        case Kind::boolean:
            EXPECT_TRUE(stored->is_boolean());
            EXPECT_EQ(ud.boolForKey(row.key), row.value.get<bool>());
            break;
        case Kind::integer:
            EXPECT_TRUE(stored->is_number_integer());
            EXPECT_EQ(ud.integerForKey(row.key), row.value.get<int64_t>());
            break;
        case Kind::dbl:
            EXPECT_TRUE(stored->is_number_float());
            EXPECT_EQ(ud.doubleForKey(row.key), row.value.get<double>());
            break;
        case Kind::string:
            EXPECT_EQ(ud.stringForKey(row.key), row.value.get<std::string>());
            break;
    }
    EXPECT_FALSE(ud.persistentDomain().contains(row.key));  // registered, not written
}

INSTANTIATE_TEST_SUITE_P(PreferencesStore, DefaultsTable, ::testing::ValuesIn(defaultsTable()), rowName);

TEST_F(PreferencesStoreTest, RegistersExactlyTheTwentyDefaultsAndWritesNothing) {
    PreferencesStore store(*ud);
    // The size and the loop below work together: twenty registered keys that include the table's
    // twenty distinct keys can only be the same set. A new default therefore needs a new row and a
    // new count.
    EXPECT_EQ(PreferencesStore::registeredDefaults().size(), 20u);
    EXPECT_EQ(ud->registeredDefaults(), PreferencesStore::registeredDefaults());
    for (const auto& row : defaultsTable()) EXPECT_TRUE(ud->registeredDefaults().contains(row.key)) << row.key;
    EXPECT_TRUE(ud->persistentDomain().empty());
    // Even an explicit flush must not create the file while there are only registrations.
    ud->synchronize();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file())));
}

TEST_F(PreferencesStoreTest, KeysWithoutDefaultsReadEmpty) {
    PreferencesStore store(*ud);
    for (const char* key : {prefkeys::kAudioDeviceId, prefkeys::kVideoDeviceId, prefkeys::kSelectedDisplayID,
                            prefkeys::kSelectedAppWindowID, prefkeys::kAreaDisplayId, prefkeys::kAreaRect,
                            prefkeys::kLegacyOverlayShape, prefkeys::kSaveFolderBookmark, prefkeys::kAxPromptedOnce}) {
        // These keys are not registered, so a reader can tell "never set" from a real value, which
        // a default would hide.
        EXPECT_FALSE(ud->objectForKey(key)) << key;
    }
    EXPECT_FALSE(store.areaRect());
    EXPECT_FALSE(ud->boolForKey(prefkeys::kAxPromptedOnce));
}

// Comparing the whole list makes a repeated or additional name fail, not only a missing one.
TEST_F(PreferencesStoreTest, PersistentDomainNamesAreTheBundleIdentifierOnce) {
    EXPECT_EQ(PreferencesStore::persistentDomainNames(), (std::vector<std::string>{"com.vrel.pelorin"}));
}

// ---- recording quality -------------------------------------------------------------------

TEST_F(PreferencesStoreTest, QualityRoundTripsEveryRawValue) {
    PreferencesStore store(*ud);
    EXPECT_EQ(store.recordingQuality(), RecordingQuality::fhd);
    for (auto q : {RecordingQuality::sd, RecordingQuality::hd720, RecordingQuality::fhd, RecordingQuality::uhd2k,
                   RecordingQuality::uhd4k, RecordingQuality::uhd8k, RecordingQuality::vertical4k,
                   RecordingQuality::native}) {
        store.setRecordingQuality(q);
        // Checks the stored text as well as the value read back, because a setter and getter that
        // shared the same wrong spelling would still agree with each other.
        EXPECT_EQ(ud->stringForKey(prefkeys::kRecordingQuality), rawValue(q));
        EXPECT_EQ(store.recordingQuality(), q);
    }
    store.setRecordingQuality(RecordingQuality::uhd4k);
    restart();
    // The earlier store was built on the defaults object that restart() destroyed, so a new store
    // is needed here.
    PreferencesStore again(*ud);
    EXPECT_EQ(again.recordingQuality(), RecordingQuality::uhd4k);
}

TEST_F(PreferencesStoreTest, QualityFallsBackToFhd) {
    PreferencesStore store(*ud);
    ud->set(prefkeys::kRecordingQuality, "FHD");  // case differs: not a raw value
    EXPECT_EQ(store.recordingQuality(), RecordingQuality::fhd);
    ud->set(prefkeys::kRecordingQuality, "UHD4K");
    EXPECT_EQ(store.recordingQuality(), RecordingQuality::fhd);
    ud->set(prefkeys::kRecordingQuality, "4k");
    EXPECT_EQ(store.recordingQuality(), RecordingQuality::fhd);
    ud->set(prefkeys::kRecordingQuality, "");
    EXPECT_EQ(store.recordingQuality(), RecordingQuality::fhd);
    ud->set(prefkeys::kRecordingQuality, 3);  // not a string
    EXPECT_EQ(store.recordingQuality(), RecordingQuality::fhd);
    // A valid value after several bad ones is picked up at once: the fallback is decided on each
    // read and is not remembered.
    ud->set(prefkeys::kRecordingQuality, "sd");
    EXPECT_EQ(store.recordingQuality(), RecordingQuality::sd);
    // With nothing stored, the registered default answers instead of the fallback; both are fhd.
    ud->removeObject(prefkeys::kRecordingQuality);
    EXPECT_EQ(store.recordingQuality(), RecordingQuality::fhd);
}

// ---- overlay shape migration -------------------------------------------------------------

TEST_F(PreferencesStoreTest, ShapeOnAFreshInstallIsSquircleAndWritesNothing) {
    PreferencesStore store(*ud);
    EXPECT_FALSE(ud->persistentDomain().contains(prefkeys::kOverlayShapeId));
    EXPECT_EQ(store.overlayShapeID(), CameraOverlayShapeID::squircle);
    // The answer came from the default alone. Had reading stored it, an older key appearing later
    // could no longer be migrated.
    EXPECT_TRUE(ud->persistentDomain().empty());
}

TEST_F(PreferencesStoreTest, ShapeStoredInRangeIsReturned) {
    PreferencesStore store(*ud);
    // 0 to 5 is the whole valid range, both ends included; a value inside it is returned and left
    // as it was.
    for (int v = 0; v <= 5; ++v) {
        ud->set(prefkeys::kOverlayShapeId, v);
        EXPECT_EQ(rawValue(store.overlayShapeID()), v);
        EXPECT_EQ(ud->integerForKey(prefkeys::kOverlayShapeId), v);
    }
}

TEST_F(PreferencesStoreTest, OlderShapeInRangeIsMigrated) {
    ud->set(prefkeys::kLegacyOverlayShape, 2);
    PreferencesStore store(*ud);
    EXPECT_EQ(store.overlayShapeID(), CameraOverlayShapeID::square);
    // Taken after the read above, because it is overlayShapeID() that copies the older value; the
    // result is a snapshot that later writes do not change.
    auto domain = ud->persistentDomain();
    EXPECT_EQ(domain[prefkeys::kOverlayShapeId], 2);
    EXPECT_EQ(domain[prefkeys::kLegacyOverlayShape], 2);  // the older key stays
    // From now on the current key answers.
    ud->set(prefkeys::kLegacyOverlayShape, 4);
    EXPECT_EQ(store.overlayShapeID(), CameraOverlayShapeID::square);
    // And it survived on disk.
    restart();
    PreferencesStore again(*ud);
    EXPECT_EQ(again.overlayShapeID(), CameraOverlayShapeID::square);
}

// Zero is also what integerForKey gives for a missing key, so migration has to test whether the
// older key is present, not whether its value is nonzero.
TEST_F(PreferencesStoreTest, OlderShapeZeroIsMigratedToo) {
    ud->set(prefkeys::kLegacyOverlayShape, 0);
    PreferencesStore store(*ud);
    EXPECT_EQ(store.overlayShapeID(), CameraOverlayShapeID::circle);
    EXPECT_EQ(ud->persistentDomain()[prefkeys::kOverlayShapeId], 0);
}

TEST_F(PreferencesStoreTest, OlderShapeOutOfRangeReadsSquircleAndIsNotCopied) {
    PreferencesStore store(*ud);
    // 5 is valid under the current key but not accepted from the older one. It reads as squircle
    // either way, so only the missing write shows the rejection. As nothing is copied, each round
    // again starts without a current value.
    for (int v : {5, 7, -1}) {
        ud->set(prefkeys::kLegacyOverlayShape, v);
        EXPECT_EQ(store.overlayShapeID(), CameraOverlayShapeID::squircle) << v;
        EXPECT_FALSE(ud->persistentDomain().contains(prefkeys::kOverlayShapeId)) << v;
    }
    ud->set(prefkeys::kLegacyOverlayShape, "2");  // not a number: no value
    EXPECT_EQ(store.overlayShapeID(), CameraOverlayShapeID::squircle);
    EXPECT_FALSE(ud->persistentDomain().contains(prefkeys::kOverlayShapeId));
}

TEST_F(PreferencesStoreTest, ShapeOutOfRangeIsRewrittenAsSquircle) {
    PreferencesStore store(*ud);
    // 6 and -1 sit just outside the range. INT64_MIN has 32 zero low bits, so narrowing it to 32
    // bits before the range check would give 0 and wrongly read as circle.
    for (int64_t v : {int64_t{9}, int64_t{-1}, int64_t{6}, INT64_MIN}) {
        ud->set(prefkeys::kOverlayShapeId, v);
        ud->set(prefkeys::kLegacyOverlayShape, 1);  // not consulted: the current key holds a number
        // Consulting the older key would give roundedRect (1) here. The read also repairs the
        // stored value to 5, which is why each round sets the bad number again.
        EXPECT_EQ(store.overlayShapeID(), CameraOverlayShapeID::squircle) << v;
        EXPECT_EQ(ud->persistentDomain()[prefkeys::kOverlayShapeId], 5) << v;
    }
}

TEST_F(PreferencesStoreTest, ShapeHoldingAStringCountsAsMissingAndTheOlderKeyDecides) {
    PreferencesStore store(*ud);
    ud->set(prefkeys::kOverlayShapeId, "3");
    ud->set(prefkeys::kLegacyOverlayShape, 1);
    EXPECT_EQ(store.overlayShapeID(), CameraOverlayShapeID::roundedRect);
    // The migrated number replaces the unusable string, so the next read finds a valid current
    // value.
    EXPECT_EQ(ud->persistentDomain()[prefkeys::kOverlayShapeId], 1);

    // A value of the wrong type with no older key to turn to is left in place, unlike an
    // out-of-range number, which is overwritten with 5.
    ud->set(prefkeys::kOverlayShapeId, Json::object());
    ud->removeObject(prefkeys::kLegacyOverlayShape);
    EXPECT_EQ(store.overlayShapeID(), CameraOverlayShapeID::squircle);  // nothing decides: default, no write
    EXPECT_EQ(ud->persistentDomain()[prefkeys::kOverlayShapeId], Json::object());
}

TEST_F(PreferencesStoreTest, ShapeIgnoresTheRegisteredDefaultWhenLookingForStoredValues) {
    // The registered 5 is not in the persistent domain, so the older key still migrates.
    PreferencesStore store(*ud);
    // objectForKey would report the registered 5 for the current key, and a lookup through it
    // would never reach the older key. The value is set after the store was built, so migration
    // cannot be a step of construction alone.
    ud->set(prefkeys::kLegacyOverlayShape, 3);
    EXPECT_EQ(store.overlayShapeID(), CameraOverlayShapeID::hexagon);
}

// These numbers are what is saved in the preferences, so renumbering the shapes would silently
// change users' saved choices. Outside 0 to 5 the conversion gives an empty result, and
// substituting the default is left to the caller.
TEST(CameraOverlayShapeID, FromRaw) {
    EXPECT_EQ(cameraOverlayShapeIDFromRaw(0), CameraOverlayShapeID::circle);
    EXPECT_EQ(cameraOverlayShapeIDFromRaw(1), CameraOverlayShapeID::roundedRect);
    EXPECT_EQ(cameraOverlayShapeIDFromRaw(2), CameraOverlayShapeID::square);
    EXPECT_EQ(cameraOverlayShapeIDFromRaw(3), CameraOverlayShapeID::hexagon);
    EXPECT_EQ(cameraOverlayShapeIDFromRaw(4), CameraOverlayShapeID::star);
    EXPECT_EQ(cameraOverlayShapeIDFromRaw(5), CameraOverlayShapeID::squircle);
    EXPECT_FALSE(cameraOverlayShapeIDFromRaw(6));
    EXPECT_FALSE(cameraOverlayShapeIDFromRaw(-1));
    EXPECT_EQ(kDefaultCameraOverlayShape, CameraOverlayShapeID::squircle);
}

// ---- selected display --------------------------------------------------------------------

TEST_F(PreferencesStoreTest, SelectedDisplayIsStoredAsAnIntegerAndRemovedWithNoID) {
    PreferencesStore store(*ud);
    // 0xFFFFFFF0 is 4294967280, above the signed 32-bit maximum of 2147483647. Passing through a
    // signed 32-bit integer would bring it back as -16.
    store.setSelectedDisplayID(0xFFFFFFF0u);
    auto stored = ud->objectForKey(prefkeys::kSelectedDisplayID);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->is_number_integer());
    EXPECT_EQ(ud->integerForKey(prefkeys::kSelectedDisplayID), 0xFFFFFFF0LL);
    store.setSelectedDisplayID(std::nullopt);
    EXPECT_FALSE(ud->objectForKey(prefkeys::kSelectedDisplayID));
    EXPECT_FALSE(ud->persistentDomain().contains(prefkeys::kSelectedDisplayID));
    // A removed ID reads as 0 through this getter, so only objectForKey can tell "no display
    // chosen" from a stored 0.
    EXPECT_EQ(ud->integerForKey(prefkeys::kSelectedDisplayID), 0);
}

// ---- area rectangle ----------------------------------------------------------------------

TEST_F(PreferencesStoreTest, AreaRectRoundTripsAsADictionaryOfNumbers) {
    PreferencesStore store(*ud);
    // 10.5 and 360.25 are exact in binary, so the comparisons need no tolerance, even after the
    // values have been through the file.
    store.setAreaRect(gfx::Rect{10.5, 20, 640, 360.25});
    EXPECT_EQ(ud->dictionaryForKey(prefkeys::kAreaRect),
              (Json{{"x", 10.5}, {"y", 20.0}, {"width", 640.0}, {"height", 360.25}}));
    EXPECT_EQ(store.areaRect(), (gfx::Rect{10.5, 20, 640, 360.25}));
    restart();
    PreferencesStore again(*ud);
    EXPECT_EQ(again.areaRect(), (gfx::Rect{10.5, 20, 640, 360.25}));
}

TEST_F(PreferencesStoreTest, AreaRectNoneRemovesTheKey) {
    PreferencesStore store(*ud);
    // A rectangle is stored first so that the next call has something to remove.
    store.setAreaRect(gfx::Rect{1, 2, 3, 4});
    store.setAreaRect(std::nullopt);
    EXPECT_FALSE(ud->objectForKey(prefkeys::kAreaRect));
    EXPECT_FALSE(store.areaRect());
}

TEST_F(PreferencesStoreTest, AreaRectEdgeCases) {
    PreferencesStore store(*ud);
    ud->set(prefkeys::kAreaRect, Json::object());  // empty dictionary: a zero rectangle
    EXPECT_EQ(store.areaRect(), (gfx::Rect{0, 0, 0, 0}));
    // Gives x = 5, y = 0, width = 7, height = 0: absent entries do not make the rectangle invalid.
    ud->set(prefkeys::kAreaRect, Json{{"x", 5}, {"width", 7}});  // missing entries are 0; integers count
    EXPECT_EQ(store.areaRect(), (gfx::Rect{5, 0, 7, 0}));
    // One bad value rejects the whole rectangle; it is not read as a width of 0.
    ud->set(prefkeys::kAreaRect, Json{{"x", 1}, {"y", 2}, {"width", "wide"}, {"height", 4}});  // a text value
    EXPECT_FALSE(store.areaRect());
    // The text sits under a key the rectangle does not use, and still makes the dictionary
    // invalid.
    ud->set(prefkeys::kAreaRect, Json{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}, {"label", "a"}});
    EXPECT_FALSE(store.areaRect());  // any value that is not a number
    // A negative origin is kept as it is, neither clamped nor refused.
    ud->set(prefkeys::kAreaRect, Json{{"x", 1}, {"y", -2}, {"width", 3}, {"height", 4}, {"scale", 2}});
    EXPECT_EQ(store.areaRect(), (gfx::Rect{1, -2, 3, 4}));  // extra numbers are ignored
    ud->set(prefkeys::kAreaRect, "not a dictionary");
    EXPECT_FALSE(store.areaRect());
    // Four numbers in the right order are not enough, as the entries are looked up by name.
    ud->set(prefkeys::kAreaRect, Json::array({1, 2, 3, 4}));
    EXPECT_FALSE(store.areaRect());
}
