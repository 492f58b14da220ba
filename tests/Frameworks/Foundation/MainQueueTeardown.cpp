// A program of its own for the main queue's tests: threads post to the main queue without pause
// while applications are made and destroyed, round after round. A post that reaches an
// application being freed ends it with a signal (or a sanitizer report); exits 0 otherwise.
#include "Frameworks/Foundation/MainQueue.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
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
