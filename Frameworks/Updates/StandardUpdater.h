#pragma once
// The update framework's standard updater: reads the appcast named by its settings, compares
// the newest entry with the running version, tells its delegate, and installs only with the
// user's consent and only a download whose Ed25519 signature verifies against the build's key.
//
// Flow of one check: fetch feed -> parse -> newest item by version -> newer than the running
// version? delegate.didFindValidUpdate, then the user driver is asked for consent; otherwise
// delegate.didNotFindUpdate. With consent: download (size bounded by the item's length) ->
// verify -> delegate.willInstallUpdate -> the user driver installs the verified file. Any
// failure ends the check with delegate.didAbortWithError; a refused consent ends it quietly.
// One check runs at a time; a check asked for meanwhile is ignored.
//
// Threads and ownership: main thread only; the delegate and the user driver are held weakly
// (their owners outlive the updater or the calls are skipped); the transport is owned.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Updates/UpdateItem.h"
#include "Frameworks/Updates/UpdateTransport.h"

#include <functional>
#include <memory>
#include <string>

namespace pelorin::foundation { class UserDefaults; }

namespace pelorin::updates {

// Where the feed is and what the running build is; read when a check starts.
struct UpdaterSettings {
    std::string feedURL;
    std::string currentVersion;
    std::string publicKeyBase64;     // Ed25519, from the build
    std::string downloadFolder;      // where verified downloads are kept
    int64_t maxFeedBytes = 1 << 20;
    int64_t maxDownloadBytes = int64_t(1) << 30;

    // The feed URL from the user defaults key "UpdateFeedURL" (registered with the build's
    // value), the running version and signing key from the build, downloads in the cache folder.
    static UpdaterSettings fromDefaults(foundation::UserDefaults& defaults);
};

class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual void didFindValidUpdate(const UpdateItem& item) = 0;
    virtual void didNotFindUpdate() = 0;
    virtual void didAbortWithError(const Error& error) = 0;
    virtual void willInstallUpdate(const UpdateItem& item) = 0;
};

class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    // Asks the user whether to download and install `item`; `answer` runs once, on the main thread.
    virtual void askToInstall(const UpdateItem& item, std::function<void(bool consent)> answer) = 0;
    // Installs a download whose signature has been verified.
    virtual void installVerifiedUpdate(const UpdateItem& item, const std::string& path) = 0;
};

class StandardUpdater {
public:
    using SettingsProvider = std::function<UpdaterSettings()>;
    StandardUpdater(SettingsProvider settings, std::unique_ptr<UpdateTransport> transport,
                    std::weak_ptr<UpdaterDelegate> delegate, std::weak_ptr<UpdateUserDriver> userDriver);
    ~StandardUpdater();

    void startUpdater();
    bool started() const { return started_; }
    // A check the user asked for.
    void checkForUpdates();
    bool checkInProgress() const { return checking_; }

private:
    void onFeed(Result<UpdateTransport::Bytes> feed, const UpdaterSettings& settings);
    void onConsent(bool consent, const UpdateItem& item, const UpdaterSettings& settings);
    void onDownload(Result<UpdateTransport::Bytes> bytes, const UpdateItem& item, const UpdaterSettings& settings);
    void abort(const Error& error);
    void finish();

    SettingsProvider settings_;
    std::unique_ptr<UpdateTransport> transport_;
    std::weak_ptr<UpdaterDelegate> delegate_;
    std::weak_ptr<UpdateUserDriver> userDriver_;
    std::shared_ptr<bool> alive_;
    bool started_ = false;
    bool checking_ = false;
};

}  // namespace pelorin::updates
