/*
 * Collects skipped tests as GoogleTest reports each test's end, and turns them into a printed
 * summary, lines in a record file and an exit code. Both outputs use the same stored name and
 * reason. exitCode() relies on the counts, so it belongs after the run.
 */
#include "support/SkipReport.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace pelorin::test {

namespace {

std::string skipReason(const ::testing::TestResult& result) {
    for (int i = 0; i < result.total_part_count(); ++i) {
        const auto& part = result.GetTestPartResult(i);
        if (part.skipped()) return part.message();
    }
    return {};
}

std::string oneLine(std::string text) {
    // Tabs separate the record's fields and newlines its entries, so neither may remain inside a
    // reason.
    for (char& c : text)
        if (c == '\n' || c == '\t') c = ' ';
    return text;
}

}  // namespace

void SkipReport::OnTestEnd(const ::testing::TestInfo& info) {
    ++ran_;
    if (!info.result()->Skipped()) return;
    skipped_.push_back({std::string(info.test_suite_name()) + "." + info.name(), oneLine(skipReason(*info.result()))});
    // Written at once, so the line survives if a later test crashes the program.
    record(skipped_.back());
}

void SkipReport::OnTestProgramEnd(const ::testing::UnitTest&) {
    if (skipped_.empty()) return;
    std::printf("%zu of %d test cases skipped:\n", skipped_.size(), ran_);
    for (const auto& s : skipped_) std::printf("  SKIPPED %s: %s\n", s.name.c_str(), s.reason.c_str());
    std::fflush(stdout);
}

// One write per line on an O_APPEND file: programs that run side by side do not mix lines.
void SkipReport::record(const Skipped& s) const {
    const char* path = std::getenv("PELORIN_SKIP_RECORD");
    if (path == nullptr || *path == '\0') return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string line = program_ + "\t" + s.name + "\t" + s.reason + "\n";
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

int SkipReport::exitCode(int runResult) const {
    // Three skipped of three with result 0 gives 77; two of three gives 0. A failing result passes
    // through, and so does a run without tests.
    if (runResult == 0 && ran_ > 0 && int(skipped_.size()) == ran_) return kSkipExitCode;
    return runResult;
}

}  // namespace pelorin::test
