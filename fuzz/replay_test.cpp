// Replays every saved input through its target: the seed corpus and every
// input that once broke something. A file whose name ends in ".pending"
// records a fault not fixed yet and is skipped until it is renamed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_target.h"

namespace velk::fuzz {
namespace {

namespace fs = std::filesystem;

struct SavedInput {
  std::string target;
  fs::path file;
};

// Names the file in test output instead of dumping the struct's bytes.
void PrintTo(const SavedInput& input, std::ostream* os) { *os << input.file.string(); }

std::vector<SavedInput> savedInputs() {
  std::vector<SavedInput> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    for (const auto& [name, function] : registeredTargets()) {
      const fs::path folder = fs::path(VELK_FUZZ_DIR) / kind / name;
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
          inputs.push_back({name, entry.path()});
        }
      }
    }
  }
  std::sort(inputs.begin(), inputs.end(), [](const SavedInput& a, const SavedInput& b) { return a.file < b.file; });
  return inputs;
}

std::string testName(const ::testing::TestParamInfo<SavedInput>& info) {
  const fs::path& p = info.param.file;
  std::string name = p.parent_path().parent_path().filename().string() + "_" + info.param.target + "_" +
                     p.filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class FuzzReplay : public ::testing::TestWithParam<SavedInput> {};

TEST_P(FuzzReplay, KeepsEveryProperty) {
  const SavedInput& input = GetParam();
  if (input.file.extension() == ".pending") GTEST_SKIP() << "known fault, not fixed yet: " << input.file;
  std::ifstream in(input.file, std::ios::binary);
  ASSERT_TRUE(in) << input.file;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const TargetFunction target = registeredTargets().at(input.target);
  try {
    target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  } catch (const PropertyViolation& v) {
    FAIL() << input.file << "\n" << v.message;
  }
}

INSTANTIATE_TEST_SUITE_P(Saved, FuzzReplay, ::testing::ValuesIn(savedInputs()), testName);

// Without this an emptied or mistyped folder would pass unnoticed.
TEST(FuzzReplaySetup, EveryTargetHasSeeds) {
  const auto inputs = savedInputs();
  ASSERT_EQ(registeredTargets().size(), 6u);
  for (const auto& entry : registeredTargets()) {
    const bool seeded = std::any_of(inputs.begin(), inputs.end(), [&](const SavedInput& i) {
      return i.target == entry.first && i.file.parent_path().parent_path().filename() == "corpus";
    });
    EXPECT_TRUE(seeded) << "no seed inputs for " << entry.first;
  }
}

}  // namespace
}  // namespace velk::fuzz
