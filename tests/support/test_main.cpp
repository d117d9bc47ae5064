// The tests' entry point: GoogleTest's, and every figure a test records with
// RecordProperty ("keys typed", "peak memory kB", …) printed as "figure: NAME = VALUE" on
// standard output, so that the log of a test run carries it. tools/reliability-report
// reads them from ctest's JUnit file.
#include <cstdio>
#include <gtest/gtest.h>

namespace {

class FigurePrinter : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        const testing::TestResult& result = *test.result();
        for (int i = 0; i < result.test_property_count(); ++i) {
            const testing::TestProperty& figure = result.GetTestProperty(i);
            std::printf("figure: %s = %s\n", figure.key(), figure.value());
        }
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FigurePrinter);
    return RUN_ALL_TESTS();
}
