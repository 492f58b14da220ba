#pragma once
// How the updater reads its feed and downloads: one fetch of a URL into memory, bounded in size.
//
// HttpsUpdateTransport is the shipped one: https URLs only (any other scheme fails before a
// connection is made), redirects only to https, certificate checks left at the system's. A
// fetch that transfers nothing for `stallTimeout` fails as a network error, so a hung server
// cannot hold the updater's one check for good.
//
// Threads and ownership: fetch() is called on the main thread and `done` runs there, exactly
// once. The transport must outlive its fetches (the updater owns it for the process).
#include "Frameworks/Foundation/Result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QNetworkAccessManager;

namespace pelorin::updates {

enum class TransportError { insecureURL = 1, network, tooLarge };

class UpdateTransport {
public:
    using Bytes = std::vector<uint8_t>;
    using Done = std::function<void(Result<Bytes>)>;
    virtual ~UpdateTransport() = default;
    virtual void fetch(const std::string& url, int64_t maxBytes, Done done) = 0;
};

class HttpsUpdateTransport final : public UpdateTransport {
public:
    static constexpr std::chrono::milliseconds kStallTimeout{30000};

    explicit HttpsUpdateTransport(std::chrono::milliseconds stallTimeout = kStallTimeout);
    ~HttpsUpdateTransport() override;
    void fetch(const std::string& url, int64_t maxBytes, Done done) override;

    // Whether `url` may be fetched at all (an https URL with a host).
    static bool isAllowedURL(const std::string& url);

private:
    std::unique_ptr<QNetworkAccessManager> network_;
    std::chrono::milliseconds stallTimeout_;
};

Error transportError(TransportError kind, std::string what);

}  // namespace pelorin::updates
