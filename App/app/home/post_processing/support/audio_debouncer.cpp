/*
 * Holds a single pending action, which a one-shot timer runs on timeout.
 */
#include "App/app/home/post_processing/support/audio_debouncer.h"

namespace pelorin::app {

AudioDebouncer::AudioDebouncer(int delayMs, QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(delayMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Emptied before the call, so an action that calls run() again does not lose the new one.
        auto action = std::move(action_);
        action_ = nullptr;
        if (action) action();
    });
}

void AudioDebouncer::run(std::function<void()> action) {
    action_ = std::move(action);
    timer_.start();
}

void AudioDebouncer::cancel() {
    timer_.stop();
    action_ = nullptr;
}

}  // namespace pelorin::app
