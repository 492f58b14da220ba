// The updater against feeds served from local files: version order, appcast reading,
// Ed25519 checks, and the check flow up to a consented, verified install.
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Updates/AppcastFeed.h"
#include "Frameworks/Updates/StandardUpdater.h"
#include "Frameworks/Updates/UpdateSignature.h"
#include "Frameworks/Updates/VersionComparator.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <QByteArray>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>

using namespace pelorin;
using namespace pelorin::updates;

namespace {

// ---- keys and signatures ---------------------------------------------------------------------

struct KeyPair {
    // Base64 of the raw 32 public key bytes, the text form that verifyEd25519 and
    // UpdaterSettings.publicKeyBase64 are given in these tests.
    std::string publicBase64;
    // The deleter is a function pointer, so the unique_ptr has no default constructor and must be
    // given its deleter here. Holding it also makes the struct move-only.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};

    // Makes a fresh random pair on each construction, so signatures differ from run to run and
    // must be computed with sign() rather than written into a test as constants.
    KeyPair() {
        // Must start as null: EVP_PKEY_keygen then allocates the key itself, and key.reset below
        // takes ownership of it.
        EVP_PKEY* raw = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
        EVP_PKEY_keygen_init(ctx.get());
        EVP_PKEY_keygen(ctx.get(), &raw);
        key.reset(raw);
        unsigned char pub[32];
        // Goes in as the capacity of the buffer and comes back as the number of bytes written,
        // which is the count then encoded.
        size_t len = sizeof pub;
        EVP_PKEY_get_raw_public_key(key.get(), pub, &len);
        publicBase64 = QByteArray(reinterpret_cast<char*>(pub), int(len)).toBase64().toStdString();
    }

    // Signs the whole text in one call and returns the 64-byte signature as base64, the form the
    // feed carries in sparkle:edSignature.
    std::string sign(const std::string& data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a
        // digest named here.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        unsigned char sig[64];
        size_t len = sizeof sig;
        // Ed25519 has no streaming form in this API, so there is no update step and the full data
        // is passed at once.
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        return QByteArray(reinterpret_cast<char*>(sig), int(len)).toBase64().toStdString();
    }
};

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// ---- a transport over local files ------------------------------------------------------------

// Serves "file://" URLs from disk, answering on a later turn of the main loop like the network.
class LocalFileTransport final : public UpdateTransport {
public:
    std::vector<std::string> fetched;
    // Calls done exactly once per fetch, with the bytes or an error, and never before fetch has
    // returned.
    void fetch(const std::string& url, int64_t maxBytes, Done done) override {
        fetched.push_back(url);
        // Everything is captured by value, since the caller's url reference may be gone by the
        // time the queue runs this.
        foundation::MainQueue::async([url, maxBytes, done] {
            const std::string prefix = "file://";
            std::ifstream in(url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : url, std::ios::binary);
            if (!in) return done(transportError(TransportError::network, "no such file " + url));
            Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The limit is inclusive: a file of exactly maxBytes is delivered, one byte more
            // fails.
            if (int64_t(b.size()) > maxBytes) return done(transportError(TransportError::tooLarge, "too large"));
            done(std::move(b));
        });
    }
};

// Plays both the delegate and the user driver and writes to one list, so a test can compare the
// order of calls across the two interfaces.
struct Recorder final : UpdaterDelegate, UpdateUserDriver {
    std::vector<std::string> events;
    bool consent = false;
    // Stays empty unless installVerifiedUpdate is called, which is how the flow test tells whether
    // an install happened.
    std::string installedPath;

    void didFindValidUpdate(const UpdateItem& i) override { events.push_back("found " + i.displayVersion + "/" + i.version); }
    void didNotFindUpdate() override { events.push_back("none"); }
    void didAbortWithError(const pelorin::Error& e) override { events.push_back("aborted " + e.domain); }
    void willInstallUpdate(const UpdateItem& i) override { events.push_back("installing " + i.displayVersion); }
    void askToInstall(const UpdateItem&, std::function<void(bool)> answer) override {
        events.push_back("asked");
        // The answer arrives on a later turn, as from a person. The consent value is copied when
        // the question is asked, so the queued call does not touch the recorder.
        pelorin::foundation::MainQueue::async([answer, c = consent] { answer(c); });
    }
    void installVerifiedUpdate(const UpdateItem&, const std::string& path) override {
        events.push_back("installed");
        installedPath = path;
    }
};

// Empty items give well-formed XML with a channel but nothing to offer. The raw string starts
// directly at the XML declaration, which must be the first thing in a document.
std::string appcast(const std::string& items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><title>Pelorin</title>)" + items + "</channel></rss>";
}

// Writes the versions as enclosure attributes. Values are inserted without XML escaping, so they
// must not contain quotes, ampersands or angle brackets.
std::string item(const std::string& version, const std::string& shortVersion, const std::string& url,
                 const std::string& signature) {
    return "<item><title>Pelorin " + shortVersion + "</title><enclosure url=\"" + url + "\" sparkle:version=\"" +
           version + "\" sparkle:shortVersionString=\"" + shortVersion + "\" sparkle:edSignature=\"" + signature +
           "\" type=\"application/octet-stream\"/></item>";
}

// The temporary stream is closed at the end of the statement, so the data can be read back as soon
// as this returns.
void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

}  // namespace

TEST(VersionComparator, OrdersVersionTexts) {
    struct Case { const char* why; const char* a; const char* b; int sign; };
    // In the "huge numbers" row both second parts are beyond a signed 64-bit integer, so a
    // comparison through such an integer could not be relied on to order them.
    const Case cases[] = {
        {"equal", "1.2.3", "1.2.3", 0},
        {"missing part is zero", "1.2", "1.2.0", 0},
        {"numbers, not text", "1.10", "1.9", 1},
        {"leading zeros ignored", "1.02", "1.2", 0},
        {"pre-release below release", "2.0b1", "2.0", -1},
        {"pre-release order", "2.0b2", "2.0b10", -1},
        {"alpha below beta", "2.0a9", "2.0b1", -1},
        {"patch above pre-release", "2.0.1", "2.0b", 1},
        {"build numbers", "120", "99", 1},
        {"huge numbers", "1.100000000000000000000", "1.99999999999999999999", 1},
        {"empty below anything", "", "0.1", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int r = compareVersions(c.a, c.b);
        // Reduces any result to -1, 0 or 1, so the comparator may return any magnitude: 5 gives 1
        // - 0 = 1 and -3 gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        // The swapped call must give the opposite sign, which catches a special case handled on
        // one side only.
        int back = compareVersions(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

TEST(AppcastFeed, ReadsItemsInBothForms) {
    // The first item carries its versions as enclosure attributes, the second as child elements.
    // The third has the highest version but nothing to download, so it must be dropped instead of
    // winning.
    auto items = parseAppcast(appcast(
        item("120", "1.2.0", "https://x/a.tar.gz", "c2ln") +
        "<item><title>child form</title><sparkle:version>130</sparkle:version>"
        "<sparkle:shortVersionString>1.3</sparkle:shortVersionString>"
        "<enclosure url=\"https://x/b.tar.gz\" length=\"42\" sparkle:edSignature=\"abc\"/></item>"
        "<item><title>no enclosure</title><sparkle:version>999</sparkle:version></item>"));
    ASSERT_TRUE(items.ok()) << items.error().description;
    // Stops the test on a wrong count, because the lines below index both elements.
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].version, "120");
    EXPECT_EQ((*items)[0].displayVersion, "1.2.0");
    EXPECT_EQ((*items)[1].version, "130");
    EXPECT_EQ((*items)[1].displayVersion, "1.3");
    EXPECT_EQ((*items)[1].length, 42);
    EXPECT_EQ((*items)[1].edSignature, "abc");

    struct Bad { const char* why; std::string xml; };
    const Bad bad[] = {{"not xml", "<rss><channel><item>"}, {"no items", appcast("")}, {"empty", ""}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.why);
        EXPECT_FALSE(parseAppcast(b.xml).ok());
    }
}

TEST(UpdateSignature, AcceptsOnlyTheBuildKeysSignatureOfTheExactBytes) {
    KeyPair key, other;
    const std::string data = "pelorin update payload";
    const std::string good = key.sign(data);
    struct Case { const char* why; std::string data, signature, publicKey; bool ok; };
    // Each failing row changes one thing from the first, so a refusal points at that input. The
    // other key's signature is well formed and covers the right data; only the key differs.
    const Case cases[] = {
        {"signed by the build's key", data, good, key.publicBase64, true},
        {"one byte changed", data + "!", good, key.publicBase64, false},
        {"signed by another key", data, other.sign(data), key.publicBase64, false},
        {"no key in this build", data, good, "", false},
        {"key not base64", data, good, "***", false},
        {"key of the wrong length", data, good, "AAAA", false},
        {"signature missing", data, "", key.publicBase64, false},
        {"signature not base64", data, "%%%", key.publicBase64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(verifyEd25519(bytesOf(c.data), c.signature, c.publicKey).ok(), c.ok);
    }
}

TEST(HttpsUpdateTransport, RefusesEverythingButHttps) {
    struct Case { const char* why; const char* url; bool allowed; };
    const Case cases[] = {
        {"https", "https://updates.example.org/appcast.xml", true},
        {"plain http", "http://updates.example.org/appcast.xml", false},
        {"local file", "file:///etc/passwd", false},
        {"no host", "https:///appcast.xml", false},
        {"not a URL", "appcast.xml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(HttpsUpdateTransport::isAllowedURL(c.url), c.allowed);
    }
    HttpsUpdateTransport transport;
    std::optional<Result<UpdateTransport::Bytes>> outcome;
    transport.fetch("http://127.0.0.1:9/appcast.xml", 100, [&](Result<UpdateTransport::Bytes> r) { outcome = std::move(r); });
    ASSERT_TRUE(pelorin::test::pumpUntilThenWaitOut([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->ok());
    // The code tells a refusal of the URL from a failed connection, which would be reported as
    // TransportError::network.
    EXPECT_EQ(outcome->error().code, int(TransportError::insecureURL));
}

TEST(HttpsUpdateTransport, AServerThatNeverAnswersFailsTheFetch) {
    QTcpServer silent;  // accepts the connection and never says a word
    // With no port given the system picks a free one, so parallel runs do not collide;
    // serverPort() below reads it back.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    HttpsUpdateTransport transport(std::chrono::milliseconds(300));
    std::optional<Result<UpdateTransport::Bytes>> outcome;
    // The URL must be https to get past the scheme check. The TCP connection opens, but the TLS
    // handshake gets no reply, so only the transport's own time limit can end the fetch.
    transport.fetch("https://127.0.0.1:" + std::to_string(silent.serverPort()) + "/appcast.xml", 100,
                    [&](Result<UpdateTransport::Bytes> r) { outcome = std::move(r); });
    ASSERT_TRUE(pelorin::test::pumpUntilThenWaitOut([&] { return outcome.has_value(); }, 10000));
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error().code, int(TransportError::network));
}

TEST(StandardUpdater, ChecksAFeedServedFromALocalFile) {
    KeyPair key;
    // Only the folder of the temporary path is used; the feeds, the archives and each case's
    // download folder are placed in it.
    const std::string folder = std::filesystem::path(pelorin::test::tempFile("updates", "feed")).parent_path();
    struct { std::string p; const std::string& path() const { return p; } } dir{folder};
    const std::string payload = "new build";
    writeFile(dir.path() + "/pelorin-1.3.tar.gz", payload);
    writeFile(dir.path() + "/tampered.tar.gz", payload + " with extra code");
    const std::string goodURL = "file://" + dir.path() + "/pelorin-1.3.tar.gz";
    const std::string tamperedURL = "file://" + dir.path() + "/tampered.tar.gz";
    // The older build is listed first, so an updater that simply took the first item would report
    // 1.2/120 and fail the cases below.
    writeFile(dir.path() + "/newer.xml", appcast(item("120", "1.2", goodURL, key.sign(payload)) +
                                                 item("130", "1.3", goodURL, key.sign(payload))));
    // The signature is made over the original payload while the URL leads to the longer file, so
    // the download succeeds and only verification can stop it.
    writeFile(dir.path() + "/tampered.xml", appcast(item("130", "1.3", tamperedURL, key.sign(payload))));
    writeFile(dir.path() + "/same.xml", appcast(item("110", "1.1", goodURL, key.sign(payload))));

    struct Case {
        const char* why;
        std::string feed;
        bool consent;
        std::string publicKey;
        std::vector<std::string> events;
        bool installs;
    };
    const std::string k = key.publicBase64;
    // All cases run as version 110, so 130 is newer and 110 is not. The expected lists are
    // complete and ordered: the find and the question come before the download is verified, which
    // is why the two signature failures still begin with "found" and "asked".
    const Case cases[] = {
        {"newer update, user agrees", "newer.xml", true, k, {"found 1.3/130", "asked", "installing 1.3", "installed"}, true},
        {"newer update, user declines", "newer.xml", false, k, {"found 1.3/130", "asked"}, false},
        {"download does not match its signature", "tampered.xml", true, k,
         {"found 1.3/130", "asked", "aborted UpdateSignature"}, false},
        {"build without a signing key installs nothing", "newer.xml", true, "",
         {"found 1.3/130", "asked", "aborted UpdateSignature"}, false},
        {"running the newest version", "same.xml", true, k, {"none"}, false},
        {"feed missing", "absent.xml", true, k, {"aborted UpdateTransport"}, false},
        {"no feed configured", "", true, k, {"aborted Updater"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto recorder = std::make_shared<Recorder>();
        recorder->consent = c.consent;
        // The address difference gives the row's index, 0 for the first, and works only because c
        // is a reference into the array. A folder per case keeps one case's download from being
        // counted in another.
        const std::string downloads = dir.path() + "/downloads-" + std::to_string(&c - cases);
        UpdaterSettings settings;
        // Without this test an empty feed name would become the URL of the folder itself, not a
        // missing setting.
        settings.feedURL = c.feed.empty() ? "" : "file://" + dir.path() + "/" + c.feed;
        settings.currentVersion = "110";
        settings.publicKeyBase64 = c.publicKey;
        settings.downloadFolder = downloads;
        // The same recorder is passed for both roles, and the settings are captured by value, so
        // the updater does not depend on the loop's local variable.
        StandardUpdater updater([settings] { return settings; }, std::make_unique<LocalFileTransport>(), recorder, recorder);
        updater.startUpdater();
        updater.checkForUpdates();
        ASSERT_TRUE(pelorin::test::pumpUntil([&] { return !updater.checkInProgress(); }));
        // Runs the loop a little longer after the check ends, so a late or repeated callback would
        // still show up in the events compared next.
        pelorin::test::pumpFor(20);
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_EQ(!recorder->installedPath.empty(), c.installs);
        if (c.installs) {
            std::ifstream in(recorder->installedPath, std::ios::binary);
            std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Compares the content, not just the path: the installer must be handed the very bytes
            // that were signed.
            EXPECT_EQ(got, payload);
        } else {
            // Holds when the folder was never made and also when it was made but left empty.
            // exists() has to come first, because is_empty() throws for a missing path.
            EXPECT_FALSE(std::filesystem::exists(downloads) && !std::filesystem::is_empty(downloads));
        }
    }
}
