/*
 * Exercises registering observers by name, posting to them and removing them by token. Delivery
 * happens inside the post call on the caller's thread, so results can be checked as soon as the
 * post returns or its thread is joined. The last test uses the shared center, the others one of
 * their own.
 */
#include "Frameworks/Foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace pelorin::foundation;

TEST(NotificationCenter, DeliversToObserversOfTheNameOnThePostingThread) {
    NotificationCenter center;
    std::vector<std::string> seen;
    std::thread::id deliveredOn;
    auto token = center.addObserver("deviceConnected", [&](const Notification& n) {
        seen.push_back(n.name + ":" + n.userInfo.value("id", ""));
        deliveredOn = std::this_thread::get_id();
    });
    EXPECT_NE(token, 0u);
    center.post("other");
    std::thread t([&] { center.post("deviceConnected", {{"id", "cam1"}}); });
    // Read before the join, since a joined std::thread reports only the empty id.
    auto poster = t.get_id();
    t.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"deviceConnected:cam1"}));
    EXPECT_EQ(deliveredOn, poster);
}

TEST(NotificationCenter, RemovedObserversAreNotCalledAndAnEmptyNameSeesEverything) {
    NotificationCenter center;
    int a = 0, all = 0;
    auto ta = center.addObserver("x", [&](const Notification&) { ++a; });
    center.addObserver("", [&](const Notification&) { ++all; });
    center.post("x");
    center.removeObserver(ta);
    center.post("x");
    center.post("y");
    EXPECT_EQ(a, 1);
    // The empty-name observer counts both posts of x and the one of y, while the removed one saw
    // just the first x.
    EXPECT_EQ(all, 3);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, ObserverMayRemoveItselfAndOthersDuringDelivery) {
    NotificationCenter center;
    int first = 0, second = 0;
    // Both tokens exist before the first lambda, which captures them by reference and reads them
    // only on delivery, once both are assigned.
    ObserverToken t2 = 0;
    ObserverToken t1 = 0;
    t1 = center.addObserver("n", [&](const Notification&) {
        ++first;
        center.removeObserver(t1);
        center.removeObserver(t2);
    });
    t2 = center.addObserver("n", [&](const Notification&) { ++second; });
    center.post("n");
    center.post("n");
    EXPECT_EQ(first, 1);
    // Removal takes effect within the running post: the second observer, still registered when
    // that post began, is never called.
    EXPECT_EQ(second, 0);
}

TEST(NotificationCenter, CarriesTheSenderObject) {
    struct Device {
        std::string id;
    };
    NotificationCenter center;
    std::string got;
    center.addObserver("dev", [&](const Notification& n) {
        // The pointer form of any_cast yields null for another type instead of throwing, so the
        // string sender leaves got unchanged.
        if (auto* d = std::any_cast<Device>(&n.object)) got = d->id;
    });
    center.post("dev", nlohmann::json::object(), Device{"video0"});
    center.post("dev", nlohmann::json::object(), std::string("not a device"));
    EXPECT_EQ(got, "video0");
}

TEST(NotificationCenter, IsSafeFromManyThreads) {
    NotificationCenter& center = NotificationCenter::shared();
    std::atomic<int> count{0};
    auto token = center.addObserver("pelorin.test.concurrent", [&](const Notification&) { ++count; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Adding and removing an unrelated observer changes the registrations while other
                // threads post; the 8 x 200 counted posts must still all arrive.
                auto tmp = center.addObserver("pelorin.test.other", [](const Notification&) {});
                center.post("pelorin.test.concurrent");
                center.removeObserver(tmp);
            }
        });
    }
    for (auto& t : threads) t.join();
    // The shared center outlives this test, so the observer capturing the local count must go
    // before it returns.
    center.removeObserver(token);
    EXPECT_EQ(count.load(), 1600);
}
