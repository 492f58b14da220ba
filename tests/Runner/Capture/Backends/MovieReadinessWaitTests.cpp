// The wait for a playable movie on files that never become one: each attempt's record, the
// time-out, and an owner that goes away.
#include "Runner/Capture/Backends/MovieReadinessWait.h"
#include "Runner/Platform/LogCapture.h"

#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace pelorin;

namespace {

// A run of x bytes is never a valid movie, so the size alone decides which check the file fails.
// The temporary stream is destroyed at the end of its statement, so the data is flushed and closed
// before the path is returned.
std::string fileOf(const std::string& name, size_t bytes) {
    const std::string path = pelorin::test::tempFile("readiness", name);
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    return path;
}

// Gives -1 when the context, the key or an integer value is missing. Attempts count from 1, so
// this cannot match an expected number.
int contextInt(const engine::EncodableMap& record, const std::string& key) {
    const engine::EncodableValue v(record);
    const auto* ctx = v.find("context");
    const auto* x = ctx ? ctx->find(key) : nullptr;
    return x && x->asInt() ? int(*x->asInt()) : -1;
}

}  // namespace

// All waits share one probe queue and overlap in time; a category of its own for each lets the log
// records be told apart.
TEST(MovieReadinessWait, FilesThatNeverPlayAreTriedUntilTheTimeOutWithEachAttemptLogged) {
    struct Case {
        const char* why;
        std::string path;
        std::string attemptMessage;
        std::string category;
    };
    // 999 bytes is one short of the size limit, while 4000 passes it and fails later, when the
    // file is opened as a movie.
    const Case cases[] = {
        {"no file", pelorin::test::tempFile("readiness", "missing.mov"), "File readiness check: file does not exist yet", "WaitA"},
        {"below 1000 bytes", fileOf("small.mov", 999), "File readiness check: file too small", "WaitB"},
        {"large enough but no movie", fileOf("garbage.mov", 4000), "Asset loading error", "WaitC"},
    };
    pelorin::test::LogCapture logs;
    auto probe = std::make_shared<foundation::SerialQueue>("test.readiness");
    auto owner = std::make_shared<int>(0);
    struct Outcome {
        bool done = false;
        bool ready = false;
        std::chrono::steady_clock::time_point at;
    };
    // Sized before the waits start, because the callbacks write into it by reference and index.
    std::vector<Outcome> outcomes(std::size(cases));
    const auto begun = std::chrono::steady_clock::now();
    for (size_t i = 0; i < std::size(cases); ++i)
        MovieReadinessWait::start(cases[i].category.c_str(), probe, cases[i].path, owner, [&outcomes, i](const std::optional<FinishedMovie>& m) {
            outcomes[i] = {true, m.has_value(), std::chrono::steady_clock::now()};
        });
    // An owner that is gone ends its wait without an answer.
    bool orphanAnswered = false;
    {
        // This owner dies at the end of the block, before the loop is pumped.
        auto gone = std::make_shared<int>(0);
        MovieReadinessWait::start("WaitD", probe, cases[0].path, gone, [&](const std::optional<FinishedMovie>&) { orphanAnswered = true; });
    }
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.done; }); }, 10000));
    pelorin::test::pumpFor(300);
    EXPECT_FALSE(orphanAnswered);
    EXPECT_TRUE(logs.find("WaitD", "Asset readiness timeout").empty());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(outcomes[i].ready);
        const double waited = std::chrono::duration<double>(outcomes[i].at - begun).count();
        // The shortest allowed wait is 0.2 s on top of the time-out.
        EXPECT_GE(waited, 0.2 + MovieReadinessWait::kTimeoutSeconds);
        const auto attempts = logs.find(c.category, c.attemptMessage);
        const auto timeout = logs.find(c.category, "Asset readiness timeout");
        ASSERT_EQ(timeout.size(), 1u);
        EXPECT_GE(attempts.size(), 5u) << "one record per attempt, every 150 ms";
        // The time-out record must agree with the number of attempt records, which are numbered 1,
        // 2, 3 without gaps.
        EXPECT_EQ(contextInt(timeout.front(), "attempts"), int(attempts.size()));
        for (size_t a = 0; a < attempts.size(); ++a) EXPECT_EQ(contextInt(attempts[a], "attempt"), int(a + 1));
    }
}
