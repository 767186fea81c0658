/*
 * Checks the install command without touching a client's configuration. runInstall prints its
 * snippet into strings through the Streams callbacks, and the test parses that JSON and reads the
 * environment entries. Option parsing is tested apart from it, and bad input surfaces as CLIError
 * in both.
 */
#include <gtest/gtest.h>

#include "cli/install.h"
#include "json/json_io.h"

namespace velk::cli {
namespace {

TEST(Install, WithoutTypedTextDisablesTheToolsItIsGiven) {
  std::string out, err;
  // The comma expression appends the bytes and then reports success to the writer.
  const Streams io{[&](std::string_view b) { return out += b, true; },
                   [&](std::string_view b) { return err += b, true; }, false, 0};
  ASSERT_EQ(runInstall({"--print", "--without-typed-text", "--client", "vscode"}, io, {"get_a", "get_b"}), 0);
  const auto snippet = json::parseOrNothing(out);
  ASSERT_TRUE(snippet) << out;
  const json::Value* env = snippet->find("servers")->find("velk")->find("env");
  ASSERT_TRUE(env) << out;
  EXPECT_EQ(env->find("VELK_DISABLED_TOOLS")->asString(), "get_a,get_b");
  // With no data directory given, the variable is left out rather than written empty.
  EXPECT_EQ(env->find("VELK_DATA_DIR"), nullptr);

  // With no tools to disable, the option is refused instead of printing a snippet that would have
  // no effect.
  EXPECT_THROW(runInstall({"--print", "--without-typed-text"}, io, {}), CLIError);
}

TEST(Install, OptionErrors) {
  // An unknown client, a missing value, a name with a blank, an empty value and an unknown option
  // are each refused.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"--client", "notepad"}, {"--client"}, {"--name", "a b"}, {"--data-dir="}, {"--bogus"}}) {
    EXPECT_THROW(parseInstallOptions(words), CLIError) << words[0];
  }
  const InstallOptions o = parseInstallOptions({"--client=codex", "--name", "v2", "--data-dir", "/d", "--dry-run"});
  EXPECT_EQ(o.client, config::Host::codex);
  EXPECT_EQ(o.name, "v2");
  EXPECT_EQ(o.dataDirectory, "/d");
  EXPECT_TRUE(o.dryRun);
}

}  // namespace
}  // namespace velk::cli
