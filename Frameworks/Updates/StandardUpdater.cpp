/*
 * Runs an update check as a chain of callbacks: checkForUpdates fetches the feed, onFeed picks an
 * entry and asks for consent, onConsent downloads, and onDownload verifies and stores the file.
 * The settings are read once at the start and passed along by value, so a change made midway
 * affects only a later check. checking_ marks the whole chain as busy, and finish() clears it
 * before the delegate hears how the check ended. The callbacks hold alive_ weakly and test it
 * before they touch the updater.
 */
#include "Frameworks/Updates/StandardUpdater.h"

#include "BuildInfo.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/UserDefaults.h"
#include "Frameworks/Foundation/XdgDirs.h"
#include "Frameworks/Updates/AppcastFeed.h"
#include "Frameworks/Updates/UpdateSignature.h"
#include "Frameworks/Updates/VersionComparator.h"

#include <algorithm>
#include <filesystem>

#ifndef PELORIN_UPDATE_FEED_URL
#define PELORIN_UPDATE_FEED_URL ""
#endif
#ifndef PELORIN_UPDATE_PUBLIC_KEY
#define PELORIN_UPDATE_PUBLIC_KEY ""
#endif

namespace pelorin::updates {

namespace {

constexpr const char* kFeedURLKey = "UpdateFeedURL";

enum class UpdaterError { noFeed = 1, downloadFailed, noDriver };

Error updaterError(UpdaterError kind, std::string what) { return Error{"Updater", int(kind), std::move(what)}; }

// Returns a pointer into `items`, valid only as long as the vector is, or null for an empty feed.
// Among equal versions max_element keeps the first, so feed order breaks ties.
const UpdateItem* newest(const std::vector<UpdateItem>& items) {
    auto it = std::max_element(items.begin(), items.end(), [](const UpdateItem& a, const UpdateItem& b) {
        return compareVersions(a.version, b.version) < 0;
    });
    return it == items.end() ? nullptr : &*it;
}

// A file name for the download taken from its URL's last part, without path tricks.
std::string downloadName(const UpdateItem& item) {
    std::string name = item.downloadURL.substr(item.downloadURL.find_last_of('/') + 1);
    name = name.substr(0, name.find_first_of("?#"));
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](char c) { return !(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'); }),
               name.end());
    // Catches a URL that ends in a slash, and names such as ".." or hidden files that the filter
    // above lets through. Version 2.1 then gives "update-2.1".
    if (name.empty() || name.front() == '.') name = "update-" + item.version;
    return name;
}

}  // namespace

UpdaterSettings UpdaterSettings::fromDefaults(foundation::UserDefaults& defaults) {
    defaults.registerDefaults({{kFeedURLKey, PELORIN_UPDATE_FEED_URL}});
    UpdaterSettings s;
    s.feedURL = defaults.stringForKey(kFeedURLKey).value_or("");
    s.currentVersion = build::kVersion;
    s.publicKeyBase64 = PELORIN_UPDATE_PUBLIC_KEY;
    s.downloadFolder = foundation::XdgDirs::cacheHome() + "/" + build::kBundleIdentifier + "/Updates";
    return s;
}

StandardUpdater::StandardUpdater(SettingsProvider settings, std::unique_ptr<UpdateTransport> transport,
                                 std::weak_ptr<UpdaterDelegate> delegate, std::weak_ptr<UpdateUserDriver> userDriver)
    : settings_(std::move(settings)), transport_(std::move(transport)), delegate_(std::move(delegate)),
      userDriver_(std::move(userDriver)), alive_(std::make_shared<bool>(true)) {}

// A callback still pending finds either this false flag or an expired pointer and does nothing.
// alive_ is declared after transport_ and so is destroyed before it, which also covers callbacks
// run while the transport is torn down.
StandardUpdater::~StandardUpdater() { *alive_ = false; }

void StandardUpdater::startUpdater() { started_ = true; }

void StandardUpdater::checkForUpdates() {
    if (checking_) return;
    UpdaterSettings settings = settings_();
    // Must be set before the fetch: if the transport answered at once, finish() would clear the
    // flag first and this line would then leave it stuck at true.
    checking_ = true;
    if (settings.feedURL.empty()) return abort(updaterError(UpdaterError::noFeed, "no update feed is configured"));
    std::weak_ptr<bool> alive = alive_;
    transport_->fetch(settings.feedURL, settings.maxFeedBytes, [this, alive, settings](Result<UpdateTransport::Bytes> feed) {
        if (auto a = alive.lock(); a && *a) onFeed(std::move(feed), settings);
    });
}

void StandardUpdater::onFeed(Result<UpdateTransport::Bytes> feed, const UpdaterSettings& settings) {
    if (!feed) return abort(feed.error());
    const auto& bytes = feed.value();
    auto items = parseAppcast(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!items) return abort(items.error());
    const UpdateItem* best = newest(items.value());
    // An equal version is no update: "1.2.0" on offer against a running "1.2" compares as 0 and
    // ends here.
    if (!best || compareVersions(best->version, settings.currentVersion) <= 0) {
        finish();
        if (auto d = delegate_.lock()) d->didNotFindUpdate();
        return;
    }
    // Copied because `best` points into `items`, which is gone by the time the user answers.
    const UpdateItem item = *best;
    if (auto d = delegate_.lock()) d->didFindValidUpdate(item);
    auto driver = userDriver_.lock();
    if (!driver) return finish();  // nobody to ask: nothing is installed
    std::weak_ptr<bool> alive = alive_;
    // Shared by all copies of the answer callback, so a second answer cannot start another
    // download. checking_ stays true while the question is open, and new checks are ignored until
    // the driver answers.
    auto answered = std::make_shared<bool>(false);
    driver->askToInstall(item, [this, alive, item, settings, answered](bool consent) {
        if (*answered) return;
        *answered = true;
        if (auto a = alive.lock(); a && *a) onConsent(consent, item, settings);
    });
}

void StandardUpdater::onConsent(bool consent, const UpdateItem& item, const UpdaterSettings& settings) {
    if (!consent) return finish();
    // The declared length can only lower the cap: 50,000,000 declared gives a limit of 50,000,000,
    // while 2 GiB declared, or no length, gives maxDownloadBytes.
    int64_t limit = item.length ? std::min(*item.length, settings.maxDownloadBytes) : settings.maxDownloadBytes;
    std::weak_ptr<bool> alive = alive_;
    transport_->fetch(item.downloadURL, limit, [this, alive, item, settings](Result<UpdateTransport::Bytes> bytes) {
        if (auto a = alive.lock(); a && *a) onDownload(std::move(bytes), item, settings);
    });
}

void StandardUpdater::onDownload(Result<UpdateTransport::Bytes> bytes, const UpdateItem& item,
                                 const UpdaterSettings& settings) {
    if (!bytes) return abort(bytes.error());
    // Verification comes before any disk write, so a download that fails it leaves nothing in the
    // folder.
    if (auto verified = verifyEd25519(bytes.value(), item.edSignature, settings.publicKeyBase64); !verified)
        return abort(verified.error());
    std::error_code ec;
    // `ec` takes a failure here instead of an exception; the result of the write below decides
    // whether the check aborts.
    std::filesystem::create_directories(settings.downloadFolder, ec);
    const std::string path = settings.downloadFolder + "/" + downloadName(item);
    if (auto written = foundation::FileSystem::atomicWrite(path, std::span<const uint8_t>(bytes.value())); !written)
        return abort(updaterError(UpdaterError::downloadFailed, "cannot keep the download: " + written.error().description));
    // The check is over before the delegate and the driver are called, so either may start a new
    // one. If the driver is gone, the file stays in the folder and is not installed.
    finish();
    if (auto d = delegate_.lock()) d->willInstallUpdate(item);
    if (auto driver = userDriver_.lock()) driver->installVerifiedUpdate(item, path);
}

void StandardUpdater::abort(const Error& error) {
    // Clearing the flag first lets the delegate start another check from inside didAbortWithError.
    finish();
    if (auto d = delegate_.lock()) d->didAbortWithError(error);
}

void StandardUpdater::finish() { checking_ = false; }

}  // namespace pelorin::updates
