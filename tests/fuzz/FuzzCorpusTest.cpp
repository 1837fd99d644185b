// Every input kept for a fuzz target (its seeds and the reproducers of what the fuzzer found)
// goes through the target's harness, so a finding once fixed stays fixed in every run.
#include "fuzz/Harnesses.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <vector>

// Rows print as their target's name.
void PrintTo(const HarnessEntry& entry, std::ostream* out) {
    *out << entry.target;
}

namespace {

class FuzzCorpus : public ::testing::TestWithParam<HarnessEntry> {};

TEST_P(FuzzCorpus, EveryKeptInputKeepsTheInvariants) {
    const HarnessEntry& entry = GetParam();
    const std::filesystem::path folder = std::filesystem::path(ULVO_FUZZ_CORPUS) / entry.target;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    int inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        EXPECT_EQ(entry.check(bytes.data(), bytes.size()), "") << file.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0) << "no seeds in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(Harnesses),
                         [](const auto& info) { return std::string(info.param.target); });

} // namespace
