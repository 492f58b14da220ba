#include "Engine/BinaryMessenger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <map>

namespace pelorin::engine {

struct MessengerPair::Impl : std::enable_shared_from_this<MessengerPair::Impl> {
    QObject context;  // lives on the main thread; deliveries and replies are posted to it
    std::map<std::string, std::shared_ptr<BinaryMessageHandler>> handlers[2];
    std::unique_ptr<BinaryMessenger> ends[2];

    void post(std::function<void()> task) {
        QMetaObject::invokeMethod(&context, std::move(task), Qt::QueuedConnection);
    }

    // Runs on the main thread: hands `message` to side `to`'s handler of `channel`.
    void deliver(int to, const std::string& channel, const BinaryMessage& message, BinaryReply reply);

    static BinaryReply makeReply(std::weak_ptr<Impl> weak, BinaryReply callback, const std::string& channel);
};

namespace {

class End final : public BinaryMessenger {
public:
    End(MessengerPair::Impl* impl, int side) : impl_(impl), side_(side) {}

    void send(const std::string& channel, BinaryMessage message, BinaryReply reply) override {
        std::weak_ptr<MessengerPair::Impl> weak = impl_->weak_from_this();
        const int to = 1 - side_;
        impl_->post([weak, to, channel, message = std::move(message), reply = std::move(reply)]() {
            if (auto impl = weak.lock()) impl->deliver(to, channel, message, reply);
        });
    }

    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
        auto& map = impl_->handlers[side_];
        if (handler)
            map[channel] = std::make_shared<BinaryMessageHandler>(std::move(handler));
        else
            map.erase(channel);
    }

    bool hasMessageHandler(const std::string& channel) const override {
        return impl_->handlers[side_].count(channel) != 0;
    }

    void deliverPending() override {
        // Keeps the pair for the duration: a handler may end it.
        auto impl = impl_->shared_from_this();
        QCoreApplication::sendPostedEvents(&impl->context, QEvent::MetaCall);
    }

private:
    MessengerPair::Impl* impl_;
    int side_;
};

}  // namespace

BinaryReply MessengerPair::Impl::makeReply(std::weak_ptr<Impl> weak, BinaryReply callback,
                                           const std::string& channel) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [weak = std::move(weak), callback = std::move(callback), answered, channel](const BinaryMessage& bytes) {
        if (answered->exchange(true)) {
            qWarning("pelorin engine: a reply on channel '%s' was answered more than once; ignored",
                     channel.c_str());
            return;
        }
        if (!callback) return;
        auto impl = weak.lock();
        if (!impl) return;
        impl->post([callback, bytes]() { callback(bytes); });
    };
}

void MessengerPair::Impl::deliver(int to, const std::string& channel, const BinaryMessage& message,
                                  BinaryReply reply) {
    BinaryReply answer = makeReply(weak_from_this(), std::move(reply), channel);
    auto it = handlers[to].find(channel);
    if (it == handlers[to].end()) {
        answer(BinaryMessage{});  // no handler: the empty (not-implemented) reply
        return;
    }
    // Keep the handler alive even if it replaces or clears itself while running.
    std::shared_ptr<BinaryMessageHandler> handler = it->second;
    (*handler)(message, std::move(answer));
}

MessengerPair::MessengerPair() : impl_(std::make_shared<Impl>()) {
    impl_->ends[0] = std::make_unique<End>(impl_.get(), 0);
    impl_->ends[1] = std::make_unique<End>(impl_.get(), 1);
}

MessengerPair::~MessengerPair() {
    // Handlers may hold objects whose destructors send; clear them before the ends go.
    impl_->handlers[0].clear();
    impl_->handlers[1].clear();
}

BinaryMessenger& MessengerPair::host() { return *impl_->ends[0]; }
BinaryMessenger& MessengerPair::app() { return *impl_->ends[1]; }

}  // namespace pelorin::engine
