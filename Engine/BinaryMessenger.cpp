#include "Engine/BinaryMessenger.h"

#include <QMetaObject>
#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace pelorin::engine {

struct MessengerPair::Impl : std::enable_shared_from_this<MessengerPair::Impl> {
    // A message sent and not yet handed to its handler.
    struct Delivery {
        uint64_t number = 0;
        int to = 0;
        std::string channel;
        BinaryMessage message;
        BinaryReply reply;
    };

    QObject context;  // lives on the main thread; deliveries and replies are posted to it
    std::map<std::string, std::shared_ptr<BinaryMessageHandler>> handlers[2];
    std::unique_ptr<BinaryMessenger> ends[2];
    std::mutex pendingMutex;  // senders on any thread, deliveries on the main thread
    std::list<Delivery> pending;  // in send order
    uint64_t nextNumber = 0;

    void post(std::function<void()> task) {
        QMetaObject::invokeMethod(&context, std::move(task), Qt::QueuedConnection);
    }

    // Any thread: keeps the message and posts its delivery.
    void queue(int to, const std::string& channel, BinaryMessage message, BinaryReply reply);
    // Main thread: the delivery numbered `number`, unless it was run already.
    std::optional<Delivery> take(uint64_t number);
    // Main thread: the deliveries on `channel` that `which` accepts, in send order.
    std::vector<Delivery> takeAll(const std::string& channel, const std::function<bool(const BinaryMessage&)>& which);

    // Runs on the main thread: hands `message` to side `to`'s handler of `channel`.
    void deliver(int to, const std::string& channel, const BinaryMessage& message, BinaryReply reply);

    static BinaryReply makeReply(std::weak_ptr<Impl> weak, BinaryReply callback, const std::string& channel);
};

namespace {

class End final : public BinaryMessenger {
public:
    End(MessengerPair::Impl* impl, int side) : impl_(impl), side_(side) {}

    void send(const std::string& channel, BinaryMessage message, BinaryReply reply) override {
        impl_->queue(1 - side_, channel, std::move(message), std::move(reply));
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

    void deliverPending(const std::string& channel,
                        const std::function<bool(const BinaryMessage&)>& which) override {
        // Keeps the pair for the duration: a handler may end it.
        auto impl = impl_->shared_from_this();
        for (auto& d : impl->takeAll(channel, which)) impl->deliver(d.to, d.channel, d.message, d.reply);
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

void MessengerPair::Impl::queue(int to, const std::string& channel, BinaryMessage message, BinaryReply reply) {
    uint64_t number;
    {
        std::lock_guard lock(pendingMutex);
        number = nextNumber++;
        pending.push_back({number, to, channel, std::move(message), std::move(reply)});
    }
    std::weak_ptr<Impl> weak = weak_from_this();
    post([weak, number]() {
        auto impl = weak.lock();
        if (!impl) return;
        if (auto d = impl->take(number)) impl->deliver(d->to, d->channel, d->message, d->reply);
    });
}

std::optional<MessengerPair::Impl::Delivery> MessengerPair::Impl::take(uint64_t number) {
    std::lock_guard lock(pendingMutex);
    // Deliveries run in send order, so the one asked for is at the front unless an earlier
    // deliverPending() took it.
    for (auto it = pending.begin(); it != pending.end() && it->number <= number; ++it)
        if (it->number == number) {
            Delivery d = std::move(*it);
            pending.erase(it);
            return d;
        }
    return std::nullopt;
}

std::vector<MessengerPair::Impl::Delivery> MessengerPair::Impl::takeAll(
    const std::string& channel, const std::function<bool(const BinaryMessage&)>& which) {
    std::vector<Delivery> taken;
    std::lock_guard lock(pendingMutex);
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->channel == channel && which(it->message)) {
            taken.push_back(std::move(*it));
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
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
