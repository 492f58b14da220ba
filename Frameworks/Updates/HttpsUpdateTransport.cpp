/*
 * Downloads an update file over https into memory and hands the bytes or an error to a callback.
 * The URL is checked before the request starts, and the reply's signals then drive the rest. Both
 * signal handlers end in one shared function that lets only the first outcome through.
 */
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Updates/UpdateTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace pelorin::updates {

Error transportError(TransportError kind, std::string what) {
    return Error{"UpdateTransport", int(kind), std::move(what)};
}

HttpsUpdateTransport::HttpsUpdateTransport(std::chrono::milliseconds stallTimeout)
    : network_(std::make_unique<QNetworkAccessManager>()), stallTimeout_(stallTimeout) {
    // Redirects are followed, but not from https to http.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpsUpdateTransport::~HttpsUpdateTransport() = default;

bool HttpsUpdateTransport::isAllowedURL(const std::string& url) {
    QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

void HttpsUpdateTransport::fetch(const std::string& url, int64_t maxBytes, Done done) {
    if (!isAllowedURL(url)) {
        // Posted so that `done` doesn't run before fetch() has returned.
        foundation::MainQueue::async([done, url] {
            done(transportError(TransportError::insecureURL, "updates are fetched over https only, not from '" + url + "'"));
        });
        return;
    }
    QNetworkRequest request{QUrl(QString::fromStdString(url))};
    // This limits the time without any bytes moving, not the whole download, so a slow but steady
    // transfer may take longer.
    request.setTransferTimeout(int(stallTimeout_.count()));
    QNetworkReply* reply = network_->get(request);
    // Shared because each connected handler holds its own copy of `finish`; a plain captured bool
    // would be separate in each.
    auto finished = std::make_shared<bool>(false);
    auto finish = [reply, done, finished](Result<Bytes> outcome) {
        if (*finished) return;
        *finished = true;
        // The reply is still emitting the signal that led here, so it must be deleted later from
        // the event loop and not at once.
        reply->deleteLater();
        done(std::move(outcome));
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes, finish](qint64 received, qint64) {
        // The comparison is strict: a body of exactly maxBytes is accepted.
        if (received > maxBytes) {
            reply->abort();
            finish(transportError(TransportError::tooLarge, "download exceeds its size limit"));
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finish] {
        if (reply->error() != QNetworkReply::NoError) {
            finish(transportError(TransportError::network, reply->errorString().toStdString()));
            return;
        }
        // After redirects, url() is the address that finally answered, so this checks the end of
        // the chain as well as its start.
        if (reply->url().scheme() != QLatin1String("https")) {
            finish(transportError(TransportError::insecureURL, "update redirected away from https"));
            return;
        }
        QByteArray body = reply->readAll();
        finish(Bytes(body.begin(), body.end()));
    });
}

}  // namespace pelorin::updates
