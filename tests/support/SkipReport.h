#pragma once
// Makes GoogleTest skips visible outside the program. Every skipped case is printed at the end
// with its reason and, when PELORIN_SKIP_RECORD names a file, appended to it as one line
// "program<TAB>Suite.Case<TAB>reason" (CTest lists that file after the run). A program whose
// every case that ran was skipped exits with kSkipExitCode, which CTest shows as "Skipped".
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorin::test {

inline constexpr int kSkipExitCode = 77;

class SkipReport : public ::testing::EmptyTestEventListener {
public:
    explicit SkipReport(std::string program) : program_(std::move(program)) {}

    void OnTestEnd(const ::testing::TestInfo& info) override;
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override;

    // The exit code for RUN_ALL_TESTS()'s result.
    int exitCode(int runResult) const;

private:
    struct Skipped { std::string name, reason; };
    void record(const Skipped& s) const;

    std::string program_;
    std::vector<Skipped> skipped_;
    int ran_ = 0;
};

}  // namespace pelorin::test
