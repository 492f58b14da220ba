// A program of its own for the main queue's tests.
//   main_queue_teardown [ROUNDS]: four threads post to the main queue without pause while
//     applications are made and destroyed, round after round. A post that reaches an
//     application being freed ends it with a signal (or a sanitizer report). Once the posters
//     stop, one more application runs what was kept: every post ran or was dropped with the
//     application it was queued to (exits 4 otherwise). Prints how long the main thread took
//     to make and to destroy each application, the queue's lock waits included.
//   main_queue_teardown quit: the program's own shape. One application runs its loop while
//     four threads post; it quits and is destroyed while they go on, and they stop after it.
//   main_queue_teardown exit: work is posted with no application, and posted again by an exit
//     handler that runs after every static made later is gone, as a worker still ending would.
//     Exits 3 if the kept work is destroyed while the process exits (the queue went first).
#include "Frameworks/Foundation/MainQueue.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using pelorin::foundation::MainQueue;
using Clock = std::chrono::steady_clock;

struct ExitsIfFreed {
    ~ExitsIfFreed() { std::_Exit(3); }
};

int postWhileExiting() {
    // Registered before the queue's first use, so it runs after whatever that use made is gone.
    std::atexit([] { MainQueue::async([] {}); });
    MainQueue::async([kept = std::make_shared<ExitsIfFreed>()] {});
    return 0;
}

// What became of every post: it ran, or it was destroyed unrun.
struct Tally {
    std::atomic<long> posted{0};
    std::atomic<long> ran{0};
    std::atomic<long> dropped{0};
    long settled() const { return ran + dropped; }
};

class Poster {
public:
    explicit Poster(Tally& tally) : tally_(tally) {}
    ~Poster() { stop(); }
    void start() {
        for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { postUntilStopped(); });
    }
    void stop() {
        stop_ = true;
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

private:
    struct Outcome {
        explicit Outcome(Tally& t) : tally(t) {}
        Tally& tally;
        bool ran = false;
        ~Outcome() { ++(ran ? tally.ran : tally.dropped); }
    };
    void postUntilStopped() {
        while (!stop_) {
            ++tally_.posted;
            MainQueue::async([outcome = std::make_shared<Outcome>(tally_)] { outcome->ran = true; });
        }
    }
    Tally& tally_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct Durations {
    std::vector<double> us;
    void add(Clock::duration d) { us.push_back(std::chrono::duration<double, std::micro>(d).count()); }
    void print(const char* what) {
        std::sort(us.begin(), us.end());
        double sum = 0;
        for (double v : us) sum += v;
        std::printf("%s: mean %.0f us, 99th %.0f us, longest %.0f us\n", what, sum / double(us.size()),
                    us[us.size() * 99 / 100], us.back());
    }
};

int applicationsInALoop(int argc, char** argv, int rounds) {
    Tally tally;
    Durations made, destroyed;
    {
        Poster poster(tally);
        poster.start();
        for (int round = 0; round < rounds; ++round) {
            auto start = Clock::now();
            auto app = std::make_unique<QCoreApplication>(argc, argv);
            made.add(Clock::now() - start);
            QCoreApplication::processEvents();
            start = Clock::now();
            app.reset();
            destroyed.add(Clock::now() - start);
        }
    }
    QCoreApplication last(argc, argv);
    const auto cap = Clock::now() + std::chrono::minutes(1);
    while (tally.settled() < tally.posted && Clock::now() < cap) QCoreApplication::processEvents();
    std::printf("%d rounds, %ld posts: %ld ran, %ld dropped with their application\n", rounds,
                tally.posted.load(), tally.ran.load(), tally.dropped.load());
    made.print("making an application");
    destroyed.print("destroying an application");
    return tally.settled() == tally.posted ? 0 : 4;
}

int quitWhilePosting(int argc, char** argv) {
    Tally tally;
    Poster poster(tally);
    poster.start();
    {
        QCoreApplication app(argc, argv);
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &app, [&] {
            if (tally.ran > 10000) QCoreApplication::quit();
        });
        check.start(1);
        QCoreApplication::exec();
    }
    // Posts go on after the application: wait for a good many, as a worker still ending would.
    const long after = tally.posted + 10000;
    while (tally.posted < after) std::this_thread::yield();
    poster.stop();
    std::printf("%ld posts: %ld ran\n", tally.posted.load(), tally.ran.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit") return postWhileExiting();
    if (mode == "quit") return quitWhilePosting(argc, argv);
    return applicationsInALoop(argc, argv, argc > 1 ? std::atoi(argv[1]) : 300);
}
