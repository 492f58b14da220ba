#pragma once
// A hand-driven UiClock: time moves only by advance(), which fires due timers in time order.
#include "App/app/home/ui_clock.h"

#include <algorithm>
#include <map>
#include <memory>

namespace pelorin::test {

class FakeUiClock final : public app::UiClock {
public:
    FakeUiClock() : now_(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL)) {}

    QDateTime now() const override { return now_; }
    qint64 steadyMs() const override { return now_.toMSecsSinceEpoch() - wallStep_; }
    // The system time is set forward (or back) by `ms`: the wall clock jumps, the steady one does not.
    void stepWallClock(qint64 ms) {
        now_ = now_.addMSecs(ms);
        wallStep_ += ms;
        for (auto& [id, t] : timers_) t.due += ms;
    }
    std::unique_ptr<app::UiTimer> singleShot(int ms, std::function<void()> fire) override {
        return add(ms, 0, std::move(fire));
    }
    std::unique_ptr<app::UiTimer> periodic(int ms, std::function<void()> tick) override {
        return add(ms, ms, std::move(tick));
    }

    // Moves time on by `ms`, firing every timer that falls due on the way.
    void advance(qint64 ms) {
        const qint64 end = now_.toMSecsSinceEpoch() + ms;
        for (;;) {
            auto next = std::min_element(timers_.begin(), timers_.end(),
                                         [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
            if (next == timers_.end() || next->second.due > end) break;
            now_ = QDateTime::fromMSecsSinceEpoch(next->second.due);
            const int id = next->first;
            auto fire = next->second.fire;
            if (next->second.period > 0)
                next->second.due += next->second.period;
            else
                timers_.erase(next);
            fire();
            (void)id;
        }
        now_ = QDateTime::fromMSecsSinceEpoch(end);
    }
    void advanceSeconds(double s) { advance(qint64(s * 1000)); }
    int pendingTimers() const { return int(timers_.size()); }

private:
    struct Entry {
        qint64 due;
        int period;
        std::function<void()> fire;
    };
    class Handle final : public app::UiTimer {
    public:
        Handle(FakeUiClock* c, int id) : clock_(c), id_(id) {}
        ~Handle() override { clock_->timers_.erase(id_); }

    private:
        FakeUiClock* clock_;
        int id_;
    };
    std::unique_ptr<app::UiTimer> add(int ms, int period, std::function<void()> fire) {
        const int id = ++lastId_;
        timers_[id] = Entry{now_.toMSecsSinceEpoch() + ms, period, std::move(fire)};
        return std::make_unique<Handle>(this, id);
    }

    QDateTime now_;
    qint64 wallStep_ = 0;
    std::map<int, Entry> timers_;
    int lastId_ = 0;
};

}  // namespace pelorin::test
