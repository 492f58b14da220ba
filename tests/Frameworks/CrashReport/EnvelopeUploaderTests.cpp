// Posting the outbox to the crash-report service: the endpoint's form, and what leaves the
// outbox by the service's answer, against a TLS server on 127.0.0.1 with its own certificate.
#include "Frameworks/CrashReport/CrashReportClient.h"
#include "Frameworks/CrashReport/EnvelopeUploader.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <filesystem>
#include <fstream>

using namespace pelorin::crashreport;
namespace fs = std::filesystem;

namespace {

// Thirty-two lower-case hex digits, the form of key parseEndpoint accepts. The refusal rows below
// change its length or case, leave it out or add a secret to it.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// `why` becomes the name of the generated test, so it may hold just letters, digits and
// underscores and must differ from row to row.
struct EndpointCase {
    const char* why;
    std::string endpoint;
    std::optional<std::string> url;  // none: refused
};

class EndpointForms : public testing::TestWithParam<EndpointCase> {};

// The ASSERT compares "parsed" with "a URL is expected" and ends the test when they differ, so
// below it `*c.url` is there whenever `parsed` is.
TEST_P(EndpointForms, ParseToTheEnvelopeUrlOrRefuse) {
    const auto& c = GetParam();
    auto parsed = parseEndpoint(c.endpoint);
    ASSERT_EQ(bool(parsed), c.url.has_value()) << c.endpoint;
    if (parsed) {
        EXPECT_EQ(parsed->envelopeUrl, *c.url);
        EXPECT_EQ(parsed->publicKey, kKey);
    }
}

// In port_and_prefix the last path segment, 7, is the project and what stands before it stays a
// prefix: /relay/7/ gives /relay/api/7/envelope/, with the port kept and the closing slash
// dropped.
INSTANTIATE_TEST_SUITE_P(
    CrashReportEndpoint, EndpointForms,
    testing::Values(
        EndpointCase{"plain", "https://" + kKey + "@reports.example.org/42", "https://reports.example.org/api/42/envelope/"},
        EndpointCase{"port_and_prefix", "https://" + kKey + "@127.0.0.1:8443/relay/7/",
                     "https://127.0.0.1:8443/relay/api/7/envelope/"},
        EndpointCase{"http_refused", "http://" + kKey + "@reports.example.org/42", std::nullopt},
        EndpointCase{"no_key", "https://reports.example.org/42", std::nullopt},
        EndpointCase{"upper_case_key", "https://0123456789ABCDEF0123456789abcdef@h.org/42", std::nullopt},
        EndpointCase{"short_key", "https://0123456789abcdef@h.org/42", std::nullopt},
        EndpointCase{"with_secret", "https://" + kKey + ":secret@h.org/42", std::nullopt},
        EndpointCase{"no_project", "https://" + kKey + "@h.org/", std::nullopt},
        EndpointCase{"project_not_a_number", "https://" + kKey + "@h.org/abc", std::nullopt},
        EndpointCase{"empty", "", std::nullopt}),
    [](const testing::TestParamInfo<EndpointCase>& info) { return std::string(info.param.why); });

// A self-signed certificate for 127.0.0.1, made once per run.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
};

// Any failure gives nullopt, which SetUp turns into a skip, so a machine without the openssl
// program does not fail the suite.
std::optional<TestCertificate> makeCertificate() {
    std::string keyPath = pelorin::test::tempFile("crashupload", "key.pem");
    std::string certPath = pelorin::test::tempFile("crashupload", "cert.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1",
                              "-keyout", QString::fromStdString(keyPath), "-out", QString::fromStdString(certPath)});
    // waitForFinished is also false when the program could not be started, so a missing openssl
    // ends here too.
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) return std::nullopt;
    QFile certFile(QString::fromStdString(certPath)), keyFile(QString::fromStdString(keyPath));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return std::nullopt;
    // The algorithm given to QSslKey must match the "ec" asked of openssl above; a mismatch gives
    // a null key, caught by the next check.
    TestCertificate made{QSslCertificate(certFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Ec)};
    if (made.certificate.isNull() || made.key.isNull()) return std::nullopt;
    return made;
}

// Answers each request with the next status of its script and keeps what it was sent.
class ScriptedService {
public:
    struct Request {
        QByteArray head;
        QByteArray body;
    };

    // The TLS settings go in before listen, so the first connection already meets the certificate.
    ScriptedService(const TestCertificate& cert, std::vector<int> statuses) : statuses_(std::move(statuses)) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(cert.certificate);
        tls.setPrivateKey(cert.key);
        server_.setSslConfiguration(tls);
        // QSslServer queues a socket for this signal once its TLS handshake is done. A client that
        // rejects the certificate therefore never gets as far as accept().
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
        // Port 0 lets the system pick a free one, so runs side by side do not collide; port()
        // tells which it was.
        server_.listen(QHostAddress::LocalHost, 0);
    }
    int port() const { return server_.serverPort(); }
    const std::vector<Request>& requests() const { return requests_; }

private:
    void accept() {
        while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
            // Each connection has a buffer of its own, owned by the lambda and freed with it,
            // because a request may arrive in several pieces.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                answerWhenComplete(socket, *buffer);
            });
        }
    }
    // Runs on each arrival and returns until the whole request is there. With a head of 200 bytes
    // and Content-Length 41 it waits for 200 + 4 + 41 = 245 bytes. Without that header the length
    // is 0 and the body is taken as empty.
    void answerWhenComplete(QSslSocket* socket, QByteArray& buffer) {
        int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        QByteArray head = buffer.left(end);
        qsizetype length = 0;
        // Splitting at '\n' leaves a '\r' on the line, which trimmed() removes; 15 is the length
        // of "content-length:".
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < end + 4 + length) return;
        requests_.push_back({head, buffer.mid(end + 4, length)});
        // The request was stored just above, so the first one has size 1 and takes statuses_[0].
        // Past the end of the script the answer is 200.
        int status = requests_.size() <= statuses_.size() ? statuses_[requests_.size() - 1] : 200;
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        // Emptied so that a later readyRead on this socket cannot record the same request twice.
        buffer.clear();
    }

    QSslServer server_;
    std::vector<int> statuses_;
    std::vector<Request> requests_;
};

// Builds a fresh outbox of `count` small envelopes, e0 onwards, and returns its path. Files left
// by an earlier run would upset the counts, so the folder is removed first; a count of 0 gives an
// empty folder.
std::string outboxWith(const std::string& name, int count) {
    std::string dir = pelorin::test::tempFile("crashupload", name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    // An hour back and a second apart, the times are distinct and in the past however coarse the
    // file system's clock is.
    auto t = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < count; ++i) {
        std::string path = dir + "/e" + std::to_string(i) + ".envelope";
        // The unnamed stream closes at the end of this statement; were it still open, a later
        // flush would overwrite the time set next.
        std::ofstream(path) << "{\"event_id\":\"e" << i << "\"}\n{\"type\":\"event\"}\n{}\n";
        fs::last_write_time(path, t + std::chrono::seconds(i));  // oldest first: e0, e1, ...
    }
    return dir;
}

bool exists(const std::string& dir, int i) { return fs::exists(dir + "/e" + std::to_string(i) + ".envelope"); }

// One certificate serves the whole suite, since making it starts a process. SetUp skips each test
// when TLS or the certificate is lacking, so the tests may dereference cert_.
class EnvelopeUploads : public testing::Test {
protected:
    static void SetUpTestSuite() { cert_ = makeCertificate(); }
    void SetUp() override {
        if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
        if (!cert_) GTEST_SKIP() << "openssl could not make a certificate";
    }
    static UploadEndpoint endpointFor(int port) {
        return *parseEndpoint("https://" + kKey + "@127.0.0.1:" + std::to_string(port) + "/42");
    }
    static bool drain(EnvelopeUploader& uploader) {
        bool done = false;
        // Connected before drain() is called, so a signal sent from within that call is not
        // missed.
        const auto connection = QObject::connect(&uploader, &EnvelopeUploader::drained, [&] { done = true; });
        uploader.drain();
        const bool drained = pelorin::test::pumpUntil([&] { return done; }, 20000);
        QObject::disconnect(connection);  // `done` is gone once this returns
        return drained;
    }
    static inline std::optional<TestCertificate> cert_;
};

// The script makes e0 taken, e1 refused and e2 meet a server error, which ends the drain before e3
// is tried.
TEST_F(EnvelopeUploads, TakenAndRefusedLeaveTheOutboxAndAServerErrorKeepsTheRest) {
    ScriptedService service(*cert_, {200, 400, 503});
    std::string outbox = outboxWith("scripted", 4);
    EnvelopeUploader uploader(endpointFor(service.port()), outbox);
    uploader.trustCertificates({cert_->certificate});
    ASSERT_TRUE(drain(uploader));

    ASSERT_EQ(service.requests().size(), 3u);  // stops at the server error
    const auto& first = service.requests()[0];
    EXPECT_TRUE(first.head.startsWith("POST /api/42/envelope/ HTTP/1.1")) << first.head.constData();
    EXPECT_TRUE(first.head.contains("sentry_key=" + QByteArray::fromStdString(kKey)));
    EXPECT_TRUE(first.head.contains("application/x-sentry-envelope"));
    EXPECT_EQ(first.body, QByteArray("{\"event_id\":\"e0\"}\n{\"type\":\"event\"}\n{}\n"));
    EXPECT_FALSE(exists(outbox, 0)) << "taken";
    EXPECT_FALSE(exists(outbox, 1)) << "refused as bad: a retry cannot help";
    EXPECT_TRUE(exists(outbox, 2)) << "server error: kept";
    EXPECT_TRUE(exists(outbox, 3)) << "not tried after the server error";
    EXPECT_EQ(uploader.counters().sent, 1);
    EXPECT_EQ(uploader.counters().refused, 1);
    // Both e2, which got the 503, and e3, which was never posted, count as kept.
    EXPECT_EQ(uploader.counters().kept, 2);

    // The next drain sends what was kept.
    ASSERT_TRUE(drain(uploader));
    // The three scripted statuses are used up, so e2 and e3 now get the service's default 200 and
    // leave the outbox.
    EXPECT_FALSE(exists(outbox, 2));
    EXPECT_FALSE(exists(outbox, 3));
}

TEST_F(EnvelopeUploads, AnUntrustedServerGetsNothing) {
    // With an empty script any request that came through would be answered 200, so a wrongly
    // trusted server would show both in requests() and in the missing files.
    ScriptedService service(*cert_, {});
    std::string outbox = outboxWith("untrusted", 2);
    EnvelopeUploader uploader(endpointFor(service.port()), outbox);  // the system's trust only
    ASSERT_TRUE(drain(uploader));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(exists(outbox, 0));
    EXPECT_TRUE(exists(outbox, 1));
}

TEST_F(EnvelopeUploads, ACapturedErrorIsPostedOnceOnDisk) {
    ScriptedService service(*cert_, {200});
    // Starting empty, the outbox can only hold what the client writes, so one request and an empty
    // folder at the end both speak of the captured error.
    std::string outbox = outboxWith("captured", 0);
    EnvelopeUploader uploader(endpointFor(service.port()), outbox);  // outlives the client's queue
    uploader.trustCertificates({cert_->certificate});
    CrashReportClient client;
    Options options;
    options.outboxFolder = outbox;
    ASSERT_TRUE(client.init(options));
    // Set before captureError, or the envelope could be written with nobody told to drain it.
    client.setEnvelopeWritten([&uploader] { uploader.drain(); });  // from the outbox queue

    client.captureError({"ChannelError", "boom", std::nullopt});
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return uploader.counters().sent == 1; }, 20000));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_TRUE(service.requests()[0].body.contains("\"boom\""));
    EXPECT_TRUE(fs::is_empty(outbox));
}

}  // namespace
