#pragma once
// Sends the outbox's envelopes to the crash-report service named by the endpoint, oldest first,
// one request at a time. An envelope the service took or refused as bad leaves the outbox; one
// that meets a network error, a server error or a rate limit stays there for the next drain.
//
// Threads and ownership: lives on the main thread (its network manager's); drain() may be
// called from any thread and runs there. Owned by whoever sets the client up, for the process.
#include "Frameworks/Foundation/Result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>

#include <deque>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;

namespace pelorin::crashreport {

struct UploadEndpoint {
    std::string envelopeUrl;  // https://host[:port][/prefix]/api/<project>/envelope/
    std::string publicKey;    // 32 lower-case hexadecimal digits
};

enum class EndpointError { notHttps = 1, malformed };

// Reads an endpoint "https://<public key>@<host>[:port][/prefix]/<project number>".
Result<UploadEndpoint> parseEndpoint(const std::string& endpoint);

class EnvelopeUploader : public QObject {
    Q_OBJECT
public:
    struct Counters {
        int sent = 0;     // taken by the service
        int refused = 0;  // refused as bad (4xx other than 429): dropped, a retry cannot help
        int kept = 0;     // left for a later drain
    };

    EnvelopeUploader(UploadEndpoint endpoint, std::string outboxFolder, QObject* parent = nullptr);
    ~EnvelopeUploader() override;

    // Certificates trusted besides the system's (a private service's own authority).
    void trustCertificates(const QList<QSslCertificate>& certificates);

    // Sends what the outbox holds now; a drain asked while one runs starts again after it.
    void drain();
    Counters counters() const { return counters_; }

signals:
    void drained();

private:
    void startDrain();
    void sendNext();
    void onReply(QNetworkReply* reply, const std::string& path);

    UploadEndpoint endpoint_;
    std::string outbox_;
    QNetworkAccessManager* network_;
    QList<QSslCertificate> extraTrust_;
    std::deque<std::string> pending_;
    bool running_ = false;
    bool again_ = false;
    Counters counters_;
};

}  // namespace pelorin::crashreport
