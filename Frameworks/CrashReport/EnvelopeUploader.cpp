/*
 * Turns an endpoint text into a post address and key, then works the outbox folder off against it.
 * drain() queues startDrain(), which lists the folder into pending_; sendNext() posts the front
 * file, and onReply() decides that file's fate and calls sendNext() again, so the chain runs
 * through the event loop until pending_ is empty. running_ admits one chain at a time, and again_
 * remembers a drain asked meanwhile. These members have no lock, so everything after drain() has
 * to stay on the object's own thread.
 */
#include "Frameworks/CrashReport/EnvelopeUploader.h"

#include <QFile>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace pelorin::crashreport {

namespace {

constexpr int kTransferTimeoutMs = 30000;

bool isPublicKey(const QString& key) {
    if (key.size() != 32) return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

bool isNumber(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

Error endpointError(EndpointError code, const std::string& why) { return Error{"CrashReport", int(code), why}; }

// The outbox's envelopes, oldest first (by modification time, then name).
std::deque<std::string> listEnvelopes(const std::string& folder) {
    // Pairs compare by time first and path second, which gives the order without a comparator. A
    // folder that cannot be opened sets ec and yields an empty list.
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".envelope" || !entry.is_regular_file(ec)) continue;
        found.emplace_back(entry.last_write_time(ec), entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::deque<std::string> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

}  // namespace

Result<UploadEndpoint> parseEndpoint(const std::string& endpoint) {
    QUrl url(QString::fromStdString(endpoint), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return endpointError(EndpointError::malformed, "not a URL");
    if (url.scheme() != QLatin1String("https"))
        return endpointError(EndpointError::notHttps, "crash reports are sent over https only");
    if (!isPublicKey(url.userName()) || !url.password().isEmpty())
        return endpointError(EndpointError::malformed, "the public key is not 32 hexadecimal digits");
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    // For the path /prefix/42 the last slash is at 7, so the project is 42, left(7) is /prefix and
    // the target path becomes /prefix/api/42/envelope/. An empty path gives -1 and is rejected.
    int slash = path.lastIndexOf(QLatin1Char('/'));
    QString project = path.mid(slash + 1);
    if (slash < 0 || !isNumber(project)) return endpointError(EndpointError::malformed, "no project number");
    // Built from parts, so the key in the user name stays out of the address and is handed back
    // separately for the request header. An absent port reads as -1, which setPort() takes as
    // unset.
    QUrl target;
    target.setScheme(QStringLiteral("https"));
    target.setHost(url.host());
    target.setPort(url.port());
    target.setPath(path.left(slash) + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    return UploadEndpoint{target.toString().toStdString(), url.userName().toStdString()};
}

EnvelopeUploader::EnvelopeUploader(UploadEndpoint endpoint, std::string outboxFolder, QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint)), outbox_(std::move(outboxFolder)),
      network_(new QNetworkAccessManager(this)) {}

EnvelopeUploader::~EnvelopeUploader() = default;

void EnvelopeUploader::trustCertificates(const QList<QSslCertificate>& certificates) { extraTrust_ = certificates; }

void EnvelopeUploader::drain() {
    // Queued even when called on the object's own thread, so drain() returns before anything is
    // listed or sent.
    QMetaObject::invokeMethod(this, [this] { startDrain(); }, Qt::QueuedConnection);
}

void EnvelopeUploader::startDrain() {
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    pending_ = listEnvelopes(outbox_);
    sendNext();
}

void EnvelopeUploader::sendNext() {
    QByteArray body;
    std::string path;
    // An empty path after the loop means nothing is left to send; a file that cannot be opened is
    // skipped and not counted.
    while (!pending_.empty() && path.empty()) {
        path = pending_.front();
        pending_.pop_front();
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) path.clear();  // gone meanwhile
        else body = file.readAll();
    }
    if (path.empty()) {
        running_ = false;
        // running_ is already false here, so startDrain() lists the folder afresh instead of
        // setting again_ once more. drained() is emitted only when no further drain was asked.
        if (again_) {
            again_ = false;
            startDrain();
            return;
        }
        emit drained();
        return;
    }
    QNetworkRequest request{QUrl(QString::fromStdString(endpoint_.envelopeUrl))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
    request.setRawHeader("X-Sentry-Auth", QByteArray("Sentry sentry_version=7, sentry_client=pelorin, sentry_key=") +
                                              QByteArray::fromStdString(endpoint_.publicKey));
    // A redirect is not followed: its 3xx status reaches onReply(), which keeps the envelope.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A stalled request would otherwise leave running_ set and hold up later drains.
    request.setTransferTimeout(kTransferTimeoutMs);
    if (!extraTrust_.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraTrust_);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = network_->post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply, path] { onReply(reply, path); });
}

void EnvelopeUploader::onReply(QNetworkReply* reply, const std::string& path) {
    reply->deleteLater();
    // With no HTTP answer the attribute is missing and status is 0, which counts as neither taken
    // nor refused; the same goes for 3xx, 429 and 5xx.
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool taken = status >= 200 && status < 300;
    bool refused = status >= 400 && status < 500 && status != 429;
    if (taken || refused) {
        std::error_code ec;
        fs::remove(path, ec);
        ++(taken ? counters_.sent : counters_.refused);
        if (refused) std::fprintf(stderr, "CrashReport: the service refused %s (HTTP %d)\n", path.c_str(), status);
        sendNext();
        return;
    }
    // The service is unreachable or busy: keep this and the rest for the next drain.
    counters_.kept += 1 + int(pending_.size());
    std::fprintf(stderr, "CrashReport: envelopes kept in the outbox (%s)\n",
                 status ? ("HTTP " + std::to_string(status)).c_str() : reply->errorString().toUtf8().constData());
    // Emptying the list makes sendNext() end this drain, or start the next one when again_ is set,
    // without trying the rest.
    pending_.clear();
    sendNext();
}

}  // namespace pelorin::crashreport
