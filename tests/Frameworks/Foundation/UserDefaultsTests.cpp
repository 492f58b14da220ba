/*
 * Exercises a key-value settings store that keeps its values in one JSON file: typed reads and
 * coercions, defaults registered in memory, reloading, recovery from an unreadable file,
 * overlapping writers and the choice of path. Persistence is checked by letting one store go out
 * of scope, then parsing the file directly or opening a second store on the same path. The log
 * handler is shared by the whole process, so a test that counts reports installs its capture
 * before it creates the store.
 */
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace pelorin::foundation;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary directory, removed with the fixture. The subdirectory in path()
// does not exist at first, so a test that plants a file there has to create it beforehand.
struct Fixture : ::testing::Test {
    QTemporaryDir dir;
    std::string path() const { return dir.path().toStdString() + "/com.vrel.pelorin/defaults.json"; }
    // A file that cannot be opened reads as an empty string, which Json::parse then rejects with
    // an exception.
    std::string readText(const std::string& p) const {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Returns full paths of entries whose name starts with the prefix; rfind with position 0 can
    // match only at the start. The iterator throws when the directory is missing, so call this
    // only once it exists.
    std::vector<std::string> filesLike(const std::string& prefix) const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(fs::path(path()).parent_path())) {
            if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
        }
        return out;
    }
};

// Collects reports while it lives. The handler holds a pointer to this object, so the destructor
// must clear it before the records go away. Declared before a store, it outlives that store and
// also hears what is reported during its destruction. Take the mutex before reading the records.
struct LogCapture {
    std::mutex m;
    std::vector<std::pair<std::string, std::string>> records;
    LogCapture() {
        UserDefaults::setLogHandler([this](const std::string& level, const std::string& message) {
            std::lock_guard lock(m);
            records.emplace_back(level, message);
        });
    }
    ~LogCapture() { UserDefaults::setLogHandler({}); }
};

}  // namespace

using UserDefaultsTest = Fixture;

TEST_F(UserDefaultsTest, MissingKeysReadAsTheStandardEmptyValues) {
    UserDefaults ud(path());
    EXPECT_FALSE(ud.boolForKey("nope"));
    EXPECT_EQ(ud.integerForKey("nope"), 0);
    EXPECT_EQ(ud.doubleForKey("nope"), 0.0);
    EXPECT_FALSE(ud.stringForKey("nope"));
    EXPECT_FALSE(ud.objectForKey("nope"));
    EXPECT_FALSE(ud.dictionaryForKey("nope"));
    EXPECT_FALSE(ud.dataForKey("nope"));
    EXPECT_TRUE(ud.persistentDomain().empty());
    EXPECT_FALSE(fs::exists(path()));  // nothing is written for reads
}

TEST_F(UserDefaultsTest, TypedSettersAndReads) {
    UserDefaults ud(path());
    ud.set("b", true);
    ud.set("i", 42);
    // Above the 32-bit signed maximum of 2147483647, so the integer read has to be wider than
    // that.
    ud.set("u", uint32_t{4000000000u});
    ud.set("d", 2.5);
    ud.set("s", "text");
    ud.set("s2", std::string("other"));
    ud.set("dict", Json{{"x", 1.0}, {"y", 2}});
    ud.set("data", std::vector<uint8_t>{0, 1, 2, 255});
    EXPECT_TRUE(ud.boolForKey("b"));
    EXPECT_EQ(ud.integerForKey("i"), 42);
    EXPECT_EQ(ud.integerForKey("u"), 4000000000);
    EXPECT_EQ(ud.doubleForKey("d"), 2.5);
    EXPECT_EQ(ud.stringForKey("s"), "text");
    EXPECT_EQ(ud.stringForKey("s2"), "other");
    EXPECT_EQ(ud.dictionaryForKey("dict"), (Json{{"x", 1.0}, {"y", 2}}));
    EXPECT_EQ(ud.dataForKey("data"), (std::vector<uint8_t>{0, 1, 2, 255}));
    // A value of another kind reads as absent here: plain text is not handed back as bytes or as a
    // dictionary.
    EXPECT_FALSE(ud.dataForKey("s"));
    EXPECT_FALSE(ud.dictionaryForKey("s"));
    ud.removeObject("i");
    EXPECT_FALSE(ud.objectForKey("i"));
    ud.set("s", Json());  // null removes
    EXPECT_FALSE(ud.objectForKey("s"));
}

TEST_F(UserDefaultsTest, Coercions) {
    UserDefaults ud(path());
    ud.set("yes", "YES");
    ud.set("true", "true");
    ud.set("one", "1");
    ud.set("no", "no");
    ud.set("num", 3);
    ud.set("zero", 0);
    ud.set("dbl", 3.9);
    // With 3.9 this pins down the rounding: integers are cut toward zero, giving 3 and -3, where
    // rounding down would give -4.
    ud.set("neg", -3.9);
    // Leading blanks are skipped when text is read as a number, and "2.5" read as an integer stops
    // at 2.
    ud.set("str42", " 42");
    ud.set("strdbl", "2.5");
    ud.set("junk", "abc");
    ud.set("flag", true);
    ud.set("dict", Json::object());
    EXPECT_TRUE(ud.boolForKey("yes"));
    EXPECT_TRUE(ud.boolForKey("true"));
    EXPECT_TRUE(ud.boolForKey("one"));
    EXPECT_FALSE(ud.boolForKey("no"));
    EXPECT_TRUE(ud.boolForKey("num"));
    EXPECT_FALSE(ud.boolForKey("zero"));
    EXPECT_TRUE(ud.boolForKey("dbl"));
    EXPECT_FALSE(ud.boolForKey("dict"));
    EXPECT_EQ(ud.integerForKey("dbl"), 3);
    EXPECT_EQ(ud.integerForKey("neg"), -3);
    EXPECT_EQ(ud.integerForKey("str42"), 42);
    EXPECT_EQ(ud.integerForKey("strdbl"), 2);
    EXPECT_EQ(ud.integerForKey("junk"), 0);
    EXPECT_EQ(ud.integerForKey("flag"), 1);
    EXPECT_EQ(ud.doubleForKey("strdbl"), 2.5);
    EXPECT_EQ(ud.doubleForKey("num"), 3.0);
    EXPECT_EQ(ud.stringForKey("num"), "3");
    EXPECT_EQ(ud.stringForKey("dbl"), "3.9");
    EXPECT_FALSE(ud.stringForKey("dict"));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreReadButNeverWritten) {
    {
        UserDefaults ud(path());
        ud.registerDefaults({{"reg.bool", true}, {"reg.int", 7}, {"reg.double", 220.0}, {"reg.string", "fhd"}});
        EXPECT_TRUE(ud.boolForKey("reg.bool"));
        EXPECT_EQ(ud.integerForKey("reg.int"), 7);
        EXPECT_EQ(ud.doubleForKey("reg.double"), 220.0);
        EXPECT_EQ(ud.stringForKey("reg.string"), "fhd");
        EXPECT_TRUE(ud.persistentDomain().empty());
        // The store's own name gives an empty object while a foreign name gives no value, so a
        // caller can tell "nothing saved" from "not this store".
        EXPECT_EQ(ud.persistentDomainForName("com.vrel.pelorin"), Json::object());
        EXPECT_FALSE(ud.persistentDomainForName("other.app"));

        ud.set("reg.int", 9);  // overrides, and only this key is persisted
        EXPECT_EQ(ud.integerForKey("reg.int"), 9);
        ASSERT_TRUE(ud.synchronize());
        ud.removeObject("reg.int");  // back to the registered default
        EXPECT_EQ(ud.integerForKey("reg.int"), 7);
        ud.set("user", "x");
        ASSERT_TRUE(ud.synchronize());
    }
    // The 9 for reg.int reached the file in the first synchronize, so its absence here shows that
    // removing a key also takes it out of the file.
    Json onDisk = Json::parse(readText(path()));
    EXPECT_EQ(onDisk, (Json{{"user", "x"}}));
    UserDefaults again(path());
    EXPECT_FALSE(again.objectForKey("reg.bool"));  // registration is per run
}

TEST_F(UserDefaultsTest, ValuesSurviveARestart) {
    {
        UserDefaults ud(path());
        ud.set("pref.overlaySize", 220.0);
        ud.set("pref.displayTargetMode", 3);
        ud.set("pref.audioDeviceId", "__none__");
        ud.set("pref.areaRect", Json{{"x", 1.5}, {"y", 0}, {"width", 100}, {"height", 50.25}});
        // Braces and a zero byte would upset anything that treated the data as JSON or as a C
        // string.
        ud.set("saveFolderBookmark", std::vector<uint8_t>{'{', '}', 0, 7});
        ud.set("axPromptedOnce", true);
    }  // destructor flushes
    UserDefaults ud(path());
    EXPECT_EQ(ud.doubleForKey("pref.overlaySize"), 220.0);
    // doubleForKey converts integers too, so it would pass even if 220.0 had come back as 220;
    // only the stored type shows the difference.
    EXPECT_TRUE(ud.objectForKey("pref.overlaySize")->is_number_float());  // 220.0 stays a double
    EXPECT_EQ(ud.integerForKey("pref.displayTargetMode"), 3);
    EXPECT_TRUE(ud.objectForKey("pref.displayTargetMode")->is_number_integer());
    EXPECT_EQ(ud.stringForKey("pref.audioDeviceId"), "__none__");
    EXPECT_EQ(ud.dictionaryForKey("pref.areaRect"),
              (Json{{"x", 1.5}, {"y", 0}, {"width", 100}, {"height", 50.25}}));
    EXPECT_EQ(ud.dataForKey("saveFolderBookmark"), (std::vector<uint8_t>{'{', '}', 0, 7}));
    EXPECT_TRUE(ud.boolForKey("axPromptedOnce"));
    EXPECT_TRUE(ud.objectForKey("axPromptedOnce")->is_boolean());
}

TEST_F(UserDefaultsTest, AGarbageFileIsKeptAsideAndTheStoreStartsFromDefaults) {
    LogCapture logs;
    fs::create_directories(fs::path(path()).parent_path());
    // Cut off inside the second key. The first pair is complete, yet the test expects "fhd" rather
    // than "uhd4k": nothing is salvaged from a damaged file.
    const std::string torn = "{\"pref.recordingQuality\": \"uhd4k\", \"pref.overlaySi";
    { std::ofstream(path()) << torn; }
    {
        UserDefaults ud(path());
        ud.registerDefaults({{"pref.recordingQuality", "fhd"}});
        EXPECT_EQ(ud.stringForKey("pref.recordingQuality"), "fhd");
        EXPECT_TRUE(ud.persistentDomain().empty());
        auto copies = filesLike("defaults.json.corrupt-");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readText(copies[0]), torn);
        {
            // The lock ends with this block because the handler takes the same non-recursive
            // mutex; a report made on this thread by the writes below would otherwise deadlock.
            std::lock_guard lock(logs.m);
            ASSERT_EQ(logs.records.size(), 1u);
            EXPECT_EQ(logs.records[0].first, "WARNING");
            EXPECT_NE(logs.records[0].second.find(copies[0]), std::string::npos);
        }
        ud.set("pref.recordingQuality", "hd720");
        ASSERT_TRUE(ud.synchronize());
    }
    UserDefaults ud(path());
    EXPECT_EQ(ud.stringForKey("pref.recordingQuality"), "hd720");
    // Still one copy: the rewritten file is valid, so opening it again sets nothing aside.
    EXPECT_EQ(filesLike("defaults.json.corrupt-").size(), 1u);
}

TEST_F(UserDefaultsTest, ANonObjectFileIsKeptAsideToo) {
    LogCapture logs;
    fs::create_directories(fs::path(path()).parent_path());
    { std::ofstream(path()) << "[1,2,3]"; }
    // The text is valid JSON, so a parse check alone would accept it; the top level must also be
    // an object.
    UserDefaults first(path());
    EXPECT_TRUE(first.persistentDomain().empty());
    EXPECT_EQ(filesLike("defaults.json.corrupt-").size(), 1u);
}

TEST_F(UserDefaultsTest, ReportsBeforeAHandlerIsSetAreHandedOverLater) {
    UserDefaults::setLogHandler({});
    fs::create_directories(fs::path(path()).parent_path());
    { std::ofstream(path()) << "\x01\x02garbage"; }
    UserDefaults ud(path());
    LogCapture logs;  // set after the load
    // Declared after the capture, so it is released before the capture's destructor destroys the
    // mutex.
    std::lock_guard lock(logs.m);
    // Looks for a match instead of a count, since reports from earlier stores may be handed over
    // as well.
    EXPECT_TRUE(std::any_of(logs.records.begin(), logs.records.end(),
                            [](const auto& r) { return r.second.find("corrupt") != std::string::npos; }))
        << "the report of the corrupt file was not handed over";
}

TEST_F(UserDefaultsTest, ConcurrentWritersLeaveAValidFile) {
    {
        UserDefaults ud(path());
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&ud, t] {
                for (int i = 0; i < 200; ++i) {
                    ud.set("k" + std::to_string(t), i);
                    ud.set("shared", t * 1000 + i);
                    // Runs at i = 0, 50, 100 and 150, so 32 calls across the eight threads overlap
                    // with the others' writes.
                    if (i % 50 == 0) ud.synchronize();
                    (void)ud.integerForKey("shared");
                }
            });
        }
        for (auto& th : threads) th.join();
        ASSERT_TRUE(ud.synchronize());
    }
    Json onDisk = Json::parse(readText(path()));  // throws on a torn file
    ASSERT_TRUE(onDisk.is_object());
    // Each thread alone writes its own key, so the last value must be 199. The shared key ends
    // with whichever thread wrote last, so only its type can be checked.
    for (int t = 0; t < 8; ++t) EXPECT_EQ(onDisk["k" + std::to_string(t)], 199);
    EXPECT_TRUE(onDisk["shared"].is_number_integer());
    EXPECT_TRUE(filesLike(".defaults.json.tmp").empty());  // no temporary files left behind
}

TEST_F(UserDefaultsTest, AStringThatIsNotUtf8DoesNotStopPersisting) {
    {
        UserDefaults ud(path());
        // The bytes FF and FE never occur in UTF-8, and the JSON library by default throws when
        // asked to write such a string.
        ud.set("lastFolder", std::string("/media/usb/\xff\xfe-clips"));
        ud.set("pref.fileNameTemplate", "{appname}-{date}");
        ASSERT_TRUE(ud.synchronize());
        ud.set("pref.indicatorPinned", true);  // later writes still land
        ASSERT_TRUE(ud.synchronize());
    }
    UserDefaults ud(path());
    // Each bad byte comes back as U+FFFD, encoded EF BF BD, so the text read after a reload
    // differs from the text that was set.
    EXPECT_EQ(ud.stringForKey("lastFolder"), "/media/usb/\xEF\xBF\xBD\xEF\xBF\xBD-clips");
    EXPECT_EQ(ud.stringForKey("pref.fileNameTemplate"), "{appname}-{date}");
    EXPECT_TRUE(ud.boolForKey("pref.indicatorPinned"));
    EXPECT_TRUE(filesLike("defaults.json.corrupt-").empty());
}

TEST_F(UserDefaultsTest, StandardFileLivesUnderXdgConfigHome) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Asked separately because qgetenv returns an empty array both for an unset variable and for
    // one set to nothing.
    const bool hadIt = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    EXPECT_EQ(UserDefaults::standardFilePath(), dir.path().toStdString() + "/com.vrel.pelorin/defaults.json");
    qunsetenv("XDG_CONFIG_HOME");
    // Matches only the tail, as the home directory in front of it differs between machines.
    EXPECT_NE(UserDefaults::standardFilePath().find("/.config/com.vrel.pelorin/defaults.json"), std::string::npos);
    // If the variable was unset at the start, the qunsetenv above has already put that state back.
    // The checks are EXPECT, not ASSERT, so a failure still reaches this line.
    if (hadIt) qputenv("XDG_CONFIG_HOME", saved);
}
