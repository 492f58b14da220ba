#pragma once
// Where the UI thread's time goes during a stall: an application object that times every
// event it delivers. Each event taken from the loop (depth 0) is kept with its longest
// deliveries one level down (a paint of the window: the widgets it painted; a palette frame:
// nothing below it but the timer), so the events inside the longest gap of a StallMeter can be
// listed with what they were made of.
//
// Threads: main thread only (events of other threads are not timed).
#include <QApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pelorin::bench {

inline int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class TracingApplication : public QApplication {
public:
    struct Part {
        std::string what;
        int64_t ns = 0;
        int count = 0;
    };
    struct Delivery {
        int64_t start = 0, end = 0;
        std::string what;
        std::vector<Part> parts;  // one level down, merged by receiver and event type
    };

    TracingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool tracing = false;
    int64_t minimumNs = 2'000'000;  // top-level deliveries shorter than this are not kept

    bool notify(QObject* receiver, QEvent* event) override {
        if (!tracing || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        const int depth = depth_++;
        // Described before delivery: the event may delete its receiver (DeferredDelete).
        std::string what = depth <= 1 ? describe(receiver, event) : std::string();
        const int64_t start = steadyNanos();
        if (depth == 0) current_.parts.clear();
        const bool handled = QApplication::notify(receiver, event);
        const int64_t end = steadyNanos();
        --depth_;
        if (depth == 1) addPart(std::move(what), end - start);
        if (depth == 0 && end - start >= minimumNs) {
            current_.start = start;
            current_.end = end;
            current_.what = std::move(what);
            std::sort(current_.parts.begin(), current_.parts.end(), [](const Part& a, const Part& b) { return a.ns > b.ns; });
            if (current_.parts.size() > 6) current_.parts.resize(6);
            kept_.push_back(current_);
        }
        return handled;
    }

    void clear() { kept_.clear(); }

    // The kept deliveries that overlap [from, to] (steady clock, ns).
    void print(int64_t from, int64_t to) const {
        for (const auto& d : kept_) {
            if (d.end < from || d.start > to) continue;
            std::printf("    %6.1f ms at +%.1f ms: %s\n", (d.end - d.start) / 1e6, (d.start - from) / 1e6, d.what.c_str());
            for (const auto& p : d.parts)
                std::printf("        %6.1f ms  %dx %s\n", p.ns / 1e6, p.count, p.what.c_str());
        }
    }

private:
    static std::string describe(QObject* receiver, QEvent* event) {
        static const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
        const char* type = types.valueToKey(event->type());
        std::string out = type ? type : std::to_string(int(event->type()));
        out += " -> ";
        out += receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty()) out += " '" + receiver->objectName().toStdString() + "'";
        return out;
    }

    void addPart(std::string what, int64_t ns) {
        for (auto& p : current_.parts)
            if (p.what == what) {
                p.ns += ns;
                ++p.count;
                return;
            }
        current_.parts.push_back({std::move(what), ns, 1});
    }

    int depth_ = 0;
    Delivery current_;
    std::vector<Delivery> kept_;
};

}  // namespace pelorin::bench
