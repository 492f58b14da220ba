#pragma once
// The in-process binary messenger that carries every channel between the native host and
// the App UI library.
//
// A MessengerPair owns two connected ends: host() is the native side's messenger (what
// plugins and the main window use), app() is the UI side's (handed to the App through
// AppHost). A message sent on one end is delivered to the handler that the OTHER end
// registered for that channel name, so one channel name can be used in both directions
// (each side registers its own handler on its own end).
//
// Delivery rules:
//  - Always queued on the Qt event loop of the main thread, never re-entrant: send() only
//    posts; the handler runs on a later turn of the loop. Messages keep their send order.
//  - The handler is looked up when the message is delivered, not when it is sent; a message
//    to a channel without a handler is answered with the empty reply (also queued).
//  - The reply callback of a send runs on the main thread, on a later turn of the loop, at
//    most once; a reply given twice is ignored (with a warning). A handler may keep the
//    reply and answer later, or never: then the sender's callback never runs.
//
// deliverPending(channel, which) runs, on the calling main thread and before it returns, the
// deliveries on `channel` posted so far (both directions, in send order) whose message `which`
// accepts; every other delivery and every reply stays queued, and what they post in turn waits as
// usual. For the end of the program, once the event loop has ended and no later turn of it will
// run them: only the traffic named is carried, so no other request reaches its handler then.
//
// Threads: setMessageHandler() and deliverPending() must be called on the main thread. send()
// and BinaryReply may be called from any thread; they only post to the main thread (the hop is
// done here), so the handlers and reply callbacks always run on the main thread. The
// MessengerPair must be created on the main thread and outlive every sender on other threads;
// once it is gone, posted deliveries and replies are dropped.
//
// Ownership: the pair owns both ends and the handlers it was given; handlers are destroyed
// when replaced, cleared, or with the pair.
#include "Engine/StandardCodec.h"

#include <functional>
#include <memory>
#include <string>

namespace pelorin::engine {

// Answers one message. Copyable; every copy shares the "answered" state.
using BinaryReply = std::function<void(const BinaryMessage& reply)>;
using BinaryMessageHandler = std::function<void(const BinaryMessage& message, BinaryReply reply)>;

class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    // Posts `message` to the other end's handler of `channel`; `reply` (optional) gets the answer.
    virtual void send(const std::string& channel, BinaryMessage message, BinaryReply reply = {}) = 0;
    // Sets (or, with an empty handler, clears) this end's handler of `channel`. Main thread only.
    virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
    // Whether this end has a handler for `channel`. Main thread only.
    virtual bool hasMessageHandler(const std::string& channel) const = 0;
    // Runs now, in send order, the pair's posted deliveries on `channel` that `which` accepts;
    // the rest stays queued. Main thread only.
    virtual void deliverPending(const std::string& channel,
                                const std::function<bool(const BinaryMessage&)>& which) = 0;
};

class MessengerPair {
public:
    MessengerPair();
    ~MessengerPair();
    MessengerPair(const MessengerPair&) = delete;
    MessengerPair& operator=(const MessengerPair&) = delete;

    BinaryMessenger& host();
    BinaryMessenger& app();

    struct Impl;  // internal

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace pelorin::engine
