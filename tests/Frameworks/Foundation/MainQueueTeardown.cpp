// A program of its own for the main queue's tests.
//   main_queue_teardown [ROUNDS]: threads post to the main queue without pause while
//     applications are made and destroyed, round after round. A post that reaches an
//     application being freed ends it with a signal (or a sanitizer report); exits 0 otherwise.
//   main_queue_teardown exit: work is posted with no application, and posted again by an exit
//     handler that runs after every static made later is gone, as a worker still ending would.
//     Exits 3 if the kept work is destroyed while the process exits (the queue went first).
#include "Frameworks/Foundation/MainQueue.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ExitsIfFreed {
    ~ExitsIfFreed() { std::_Exit(3); }
};

int postWhileExiting() {
    // Registered before the queue's first use, so it runs after whatever that use made is gone.
    std::atexit([] { pelorin::foundation::MainQueue::async([] {}); });
    pelorin::foundation::MainQueue::async([kept = std::make_shared<ExitsIfFreed>()] {});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "exit") return postWhileExiting();
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    std::atomic<bool> stop{false};
    std::atomic<long> ran{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i)
        posters.emplace_back([&] {
            while (!stop) pelorin::foundation::MainQueue::async([&ran] { ++ran; });
        });
    for (int round = 0; round < rounds; ++round) {
        QCoreApplication app(argc, argv);
        QCoreApplication::processEvents();
    }
    stop = true;
    for (auto& t : posters) t.join();
    std::printf("%d rounds, %ld posts ran\n", rounds, ran.load());
    return 0;
}
