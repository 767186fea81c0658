/*
 * Checks how the server's entry is put into, found in and taken out of the configuration files of
 * several host programs. addServer and removeServer turn the current text into a ConfigEdit, which
 * carries a result and either the new text or a problem, and they touch no file. Paths, commands
 * and registrations are likewise worked out from values passed in, so these tests need neither a
 * real home folder nor an installed host. Just the last test goes to disk: writeConfig takes the
 * text that was read earlier, and refuses to write if the file no longer holds it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "config/hosts.h"
#include "platform/system.h"
#include "support/fixture.h"

namespace velk::config {
namespace {

using Json = nlohmann::ordered_json;
using Result = ConfigEdit::Result;

// Serves both as the command in the entries and as the path given to removeServer, which is how an
// entry counts as our own. The "velk" entry in kUserFile has this command, so it can be changed
// without force.
const std::string kSelf = "/opt/homebrew/bin/velk-mcp";

// The wanted entry under the name "velk". Called without arguments it has no variables, which the
// tests use to check that env is dropped or left out.
ServerEntry ours(std::vector<std::pair<std::string, std::string>> env = {}) {
  return ServerEntry{"velk", kSelf, {"mcp"}, std::move(env)};
}

// A user's file: other keys and servers, values of every kind, four-space
// indentation, keys in no sorted order.
const std::string kUserFile = R"({
    "zeta": true,
    "mcpServers": {
        "other": {"command": "npx", "args": ["-y", "other"], "env": {"TOKEN": "s3cret"}},
        "velk": {"command": "/opt/homebrew/bin/velk-mcp", "args": ["mcp"], "disabled": false,
                 "env": {"VELK_DATA_DIR": "/old", "EXTRA": "kept"}}
    },
    "alpha": {"n": 1.5, "big": 12345678901234, "list": [null, "é"]}
})";

// Updating an entry merges into it instead of rewriting it. The fixture holds a fraction, an
// integer beyond 32 bits, a null and a non-ASCII letter, so a loss in any of them would show up in
// "alpha".
TEST(Hosts, AddingKeepsEverythingElseInPlace) {
  const ConfigEdit edit = addServer(kUserFile, Shape::mcpServers, ours({{"VELK_DATA_DIR", "/new"}}), false);
  ASSERT_EQ(edit.result, Result::changed) << edit.problem;
  // Json is the ordered variant, which keeps members in file order. With the plain json type the
  // keys would come back sorted and the order check below could not work.
  const Json before = Json::parse(kUserFile);
  const Json after = Json::parse(edit.text);
  // Same keys in the same order, same values, only our entry's variable new.
  std::vector<std::string> keys;
  for (const auto& [k, v] : after.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "mcpServers", "alpha"}));
  EXPECT_EQ(after["zeta"], true);
  EXPECT_EQ(after["alpha"], before["alpha"]);
  EXPECT_EQ(after["mcpServers"]["other"], before["mcpServers"]["other"]);
  // The expectation starts from the user's own entry and changes one variable, so any other member
  // that was lost, added or moved fails the comparison.
  Json expected = before["mcpServers"]["velk"];
  expected["env"]["VELK_DATA_DIR"] = "/new";
  EXPECT_EQ(after["mcpServers"]["velk"], expected);  // "disabled" and EXTRA stay
  // The newline and exactly four spaces before the key tell the file's own indentation from a
  // two-space default.
  EXPECT_NE(edit.text.find("\n    \"zeta\""), std::string::npos) << "the file's own indentation";

  // Applied again: nothing to do, so nothing is written.
  EXPECT_EQ(addServer(edit.text, Shape::mcpServers, ours({{"VELK_DATA_DIR", "/new"}}), false).result,
            Result::unchanged);
  // A variable no longer asked for goes; the user's own stays.
  const Json without = Json::parse(addServer(edit.text, Shape::mcpServers, ours(), false).text);
  // VELK_DATA_DIR was in the file but is not in the new entry, so it is removed, while EXTRA was
  // never ours and stays. The nested braces build an object with one member, not an array.
  EXPECT_EQ(without["mcpServers"]["velk"]["env"], Json({{"EXTRA", "kept"}}));
}

// A missing file and one with nothing but white space both start from an empty object. The vscode
// shape differs in two ways: the servers sit under "servers", and the entry begins with a "type"
// of "stdio".
TEST(Hosts, NewFilesInEachShape) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    Shape shape;
    const char* expected;
  } cases[] = {
      {"no file", std::nullopt, Shape::mcpServers,
       R"({"mcpServers":{"velk":{"command":"/opt/homebrew/bin/velk-mcp","args":["mcp"],"env":{"VELK_DATA_DIR":"/d"}}}})"},
      {"empty file", " \n", Shape::mcpServers,
       R"({"mcpServers":{"velk":{"command":"/opt/homebrew/bin/velk-mcp","args":["mcp"],"env":{"VELK_DATA_DIR":"/d"}}}})"},
      {"VS Code", R"({"inputs": []})", Shape::vscode,
       R"({"inputs":[],"servers":{"velk":{"type":"stdio","command":"/opt/homebrew/bin/velk-mcp","args":["mcp"],"env":{"VELK_DATA_DIR":"/d"}}}})"},
  };
  for (const Case& c : cases) {
    const ConfigEdit edit = addServer(c.current, c.shape, ours({{"VELK_DATA_DIR", "/d"}}), false);
    ASSERT_EQ(edit.result, Result::changed) << c.name;
    // Parsing and dumping again removes the layout, so the expected strings can stay compact while
    // the order of the members is still compared.
    EXPECT_EQ(Json::parse(edit.text).dump(), c.expected) << c.name;
    EXPECT_EQ(edit.text.back(), '\n');
  }
  // Without a data folder the entry has no env at all.
  EXPECT_EQ(Json::parse(addServer(std::nullopt, Shape::mcpServers, ours(), false).text)["mcpServers"]["velk"].dump(),
            R"({"command":"/opt/homebrew/bin/velk-mcp","args":["mcp"]})");
}

// Two kinds of refusal: text that cannot be edited without losing or misreading something, which
// force does not override, and a name already used by a different program, which it does. Comments
// belong to the first kind because rewriting the file as JSON would drop them.
TEST(Hosts, RefusesWhatItCannotEditSafely) {
  struct Case {
    const char* name;
    std::string current;
    const char* problem;  // part of it
    bool forceHelps;
  } cases[] = {
      {"not JSON", R"({"mcpServers": {"a": 1,}})", "not valid JSON", false},
      {"comments", "{\n  // mine\n  \"mcpServers\": {}\n}", "comments", false},
      {"top level array", "[]", "top level is not a JSON object", false},
      {"servers not an object", R"({"mcpServers": []})", "\"mcpServers\" member is not an object", false},
      {"name taken by another program", R"({"mcpServers": {"velk": {"command": "node", "args": ["x.js"]}}})",
       "runs node", true},
      {"name taken by a remote server", R"({"mcpServers": {"velk": {"url": "https://example.com/mcp"}}})",
       "runs https://example.com/mcp", true},
  };
  for (const Case& c : cases) {
    const ConfigEdit edit = addServer(c.current, Shape::mcpServers, ours(), false);
    EXPECT_EQ(edit.result, Result::refused) << c.name;
    // The problem has to say what is in the way: the command for a local program, the address for
    // a remote server.
    EXPECT_NE(edit.problem.find(c.problem), std::string::npos) << c.name << ": " << edit.problem;
    // A refused edit carries no text, so a caller that overlooks the result has no half-made file
    // to write.
    EXPECT_EQ(edit.text, "") << c.name;
    const ConfigEdit forced = addServer(c.current, Shape::mcpServers, ours(), true);
    // Compares two booleans, so the rows where force must not help are checked as strictly as
    // those where it must.
    EXPECT_EQ(forced.result == Result::changed, c.forceHelps) << c.name;
    if (c.forceHelps) {
      // Replaced whole: nothing of the other program's entry survives.
      EXPECT_EQ(Json::parse(forced.text)["mcpServers"]["velk"].dump(),
                R"({"command":"/opt/homebrew/bin/velk-mcp","args":["mcp"]})");
    }
    // Removal without force refuses the same inputs, including an entry that has the right name
    // but another program's command.
    EXPECT_EQ(removeServer(c.current, Shape::mcpServers, "velk", kSelf, false).result, Result::refused) << c.name;
  }
}

// Taking out our entry leaves its neighbours as they were. When there is nothing to remove the
// answer is absent, not refused, so removing twice is harmless.
TEST(Hosts, Removing) {
  const ConfigEdit edit = removeServer(kUserFile, Shape::mcpServers, "velk", kSelf, false);
  ASSERT_EQ(edit.result, Result::changed) << edit.problem;
  const Json after = Json::parse(edit.text);
  EXPECT_FALSE(after["mcpServers"].contains("velk"));
  EXPECT_EQ(after["mcpServers"]["other"], Json::parse(kUserFile)["mcpServers"]["other"]);
  EXPECT_EQ(after["alpha"], Json::parse(kUserFile)["alpha"]);

  // Three ways to be absent: the entry is already gone, there is no file, or the file has no
  // "servers" member.
  EXPECT_EQ(removeServer(edit.text, Shape::mcpServers, "velk", kSelf, false).result, Result::absent);
  EXPECT_EQ(removeServer(std::nullopt, Shape::mcpServers, "velk", kSelf, false).result, Result::absent);
  EXPECT_EQ(removeServer(R"({"other": 1})", Shape::vscode, "velk", kSelf, false).result, Result::absent);
  // Another program's entry of that name goes only when forced.
  EXPECT_EQ(removeServer(kUserFile, Shape::mcpServers, "other", kSelf, false).result, Result::refused);
  EXPECT_EQ(removeServer(kUserFile, Shape::mcpServers, "other", kSelf, true).result, Result::changed);
}

TEST(Hosts, ConfigurationPaths) {
  // The four values are the home folder, the XDG configuration folder, Codex's own folder and
  // whether this is macOS. The cases below keep references to these objects, so they have to be
  // declared first and outlive the table.
  const HostEnvironment mac{"/Users/u", std::nullopt, std::nullopt, true};
  const HostEnvironment xdgLinux{"/home/u", std::string("/home/u/.xdg"), std::string("/srv/codex"), false};
  const HostEnvironment plainLinux{"/home/u", std::nullopt, std::nullopt, false};
  struct Case {
    Host host;
    const HostEnvironment& env;
    const char* path;
  } cases[] = {
      {Host::claudeDesktop, mac, "/Users/u/Library/Application Support/Claude/claude_desktop_config.json"},
      {Host::claudeDesktop, xdgLinux, "/home/u/.xdg/Claude/claude_desktop_config.json"},
      {Host::cursor, mac, "/Users/u/.cursor/mcp.json"},
      {Host::cursor, xdgLinux, "/home/u/.cursor/mcp.json"},
      {Host::windsurf, mac, "/Users/u/.codeium/windsurf/mcp_config.json"},
      {Host::vscode, mac, "/Users/u/Library/Application Support/Code/User/mcp.json"},
      {Host::vscode, plainLinux, "/home/u/.config/Code/User/mcp.json"},
      {Host::claudeCode, mac, "/Users/u/.claude.json"},
      {Host::codex, mac, "/Users/u/.codex/config.toml"},
      {Host::codex, xdgLinux, "/srv/codex/config.toml"},
  };
  // Some hosts follow the platform's configuration folder and others sit directly under home. On
  // xdgLinux the Claude desktop path moves to /home/u/.xdg, while Cursor stays at /home/u/.cursor;
  // plainLinux falls back to /home/u/.config.
  for (const Case& c : cases) EXPECT_EQ(hostConfigPath(c.host, c.env), c.path) << infoOf(c.host).id;
  // Every listed id has to lead back to its own host. The shortened "claude" must match nothing,
  // since it could mean either the desktop program or the command line one.
  for (const HostInfo& info : hostInfos()) EXPECT_EQ(hostFromId(info.id), info.host);
  EXPECT_EQ(hostFromId("claude"), std::nullopt);
}

// Homebrew installs each version in its own Cellar folder, so a configuration that named that path
// would break at the next upgrade. The lookup prefers a link whose path has no version in it.
TEST(Hosts, UpgradeStableCommandPath) {
  const std::set<std::string> present = {"/opt/homebrew/bin/velk-mcp", "/usr/local/opt/velk-mcp/bin/velk-mcp"};
  // Stands in for the file system, so the result depends on the set above and not on what is
  // installed on the machine.
  const auto exists = [&](const std::string& p) { return present.count(p) != 0; };
  struct Case {
    const char* real;
    const char* stable;
  } cases[] = {
      {"/opt/homebrew/Cellar/velk-mcp/1.2.0/bin/velk-mcp", "/opt/homebrew/bin/velk-mcp"},
      {"/usr/local/Cellar/velk-mcp/1.2.0_1/bin/velk-mcp", "/usr/local/opt/velk-mcp/bin/velk-mcp"},
      {"/home/linuxbrew/.linuxbrew/Cellar/velk-mcp/1.2.0/bin/velk-mcp",  // no link: the keg path is all there is
       "/home/linuxbrew/.linuxbrew/Cellar/velk-mcp/1.2.0/bin/velk-mcp"},
      {"/usr/bin/velk-mcp", "/usr/bin/velk-mcp"},
      {"/x/Cellar/velk-mcp", "/x/Cellar/velk-mcp"},
  };
  // The link in the prefix's bin folder is preferred, then the one under opt. For /usr/local the
  // set has no bin/velk-mcp, so opt/velk-mcp/bin/velk-mcp is chosen. A path without the version
  // and bin parts comes back unchanged.
  for (const Case& c : cases) EXPECT_EQ(stableCommandPath(c.real, exists), c.stable) << c.real;

  const std::set<std::string> backups = {"/c/f.json.bak-20260102-030405", "/c/f.json.bak-20260102-030405-2"};
  // An existing backup is never reused. The plain name and the one ending in -2 are both taken, so
  // the next number, -3, is used.
  EXPECT_EQ(backupPathFor("/c/f.json", "20260102-030405", [&](const std::string& p) { return backups.count(p) != 0; }),
            "/c/f.json.bak-20260102-030405-3");
}

// Claude Code and Codex have commands of their own for registering servers. These tests cover the
// command line built for them and the reading of their files to see what is registered.
TEST(Hosts, HostsWithTheirOwnCommand) {
  const ServerEntry entry = ours({{"VELK_DATA_DIR", "/My Data"}});
  // The "--" ends the host's own options, so what follows is the command to register. Quotes go
  // around the word with the space and nowhere else.
  EXPECT_EQ(shellLine(hostAddCommand(Host::claudeCode, entry)),
            "claude mcp add --scope user velk --env 'VELK_DATA_DIR=/My Data' -- /opt/homebrew/bin/velk-mcp mcp");
  EXPECT_EQ(shellLine(hostAddCommand(Host::codex, entry)),
            "codex mcp add velk --env 'VELK_DATA_DIR=/My Data' -- /opt/homebrew/bin/velk-mcp mcp");
  EXPECT_EQ(shellLine(hostRemoveCommand(Host::claudeCode, "velk")), "claude mcp remove --scope user velk");
  // A single quote cannot appear inside single quotes in a shell, so the text is closed, an
  // escaped quote is added, and it is opened again.
  EXPECT_EQ(shellLine({"it's"}), "'it'\\''s'");

  const std::string claudeJson = R"({"projects": {}, "mcpServers": {"velk": {"type": "stdio",
      "command": "/opt/homebrew/bin/velk-mcp", "args": ["mcp"], "env": {"VELK_DATA_DIR": "/My Data"}}}})";
  auto found = registeredWithHost(Host::claudeCode, claudeJson, "velk");
  ASSERT_TRUE(found);
  EXPECT_TRUE(sameRegistration(*found, entry));
  // The variables count in the comparison: the same command without VELK_DATA_DIR is a different
  // registration.
  EXPECT_FALSE(sameRegistration(*found, ours()));
  EXPECT_FALSE(registeredWithHost(Host::claudeCode, claudeJson, "other"));
  // Text that does not parse reads as not registered instead of throwing.
  EXPECT_FALSE(registeredWithHost(Host::claudeCode, "not json", "velk"));

  // Covers the TOML forms a user may write by hand: a comment after a value, env as a table of its
  // own or inline, single-quoted text, a quoted table name and an escaped quote. The names "velk"
  // and "velk2" also show that a shared beginning is not a match.
  const std::string codexToml = R"(model = "x"

[mcp_servers.other]
command = "npx"

[mcp_servers.velk]
command = "/opt/homebrew/bin/velk-mcp"
args = ["mcp"]  # the server

[mcp_servers.velk.env]
VELK_DATA_DIR = '/My Data'

[mcp_servers."velk2"]
command = "/elsewhere/velk-mcp"
env = { VELK_DATA_DIR = "/a\"b" }
)";
  found = registeredWithHost(Host::codex, codexToml, "velk");
  ASSERT_TRUE(found);
  EXPECT_TRUE(sameRegistration(*found, entry));
  found = registeredWithHost(Host::codex, codexToml, "velk2");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->command, "/elsewhere/velk-mcp");
  // The escape is decoded, so the value holds a bare quote character and no backslash.
  EXPECT_EQ(found->env["VELK_DATA_DIR"], "/a\"b");
  EXPECT_FALSE(registeredWithHost(Host::codex, codexToml, "none"));
}

// The third argument of writeConfig is the content the edit was based on, with nullopt meaning
// that no file was there. That is compared with the disk before anything is replaced.
TEST(Hosts, WritingBacksUpAndNoticesAChangeMeanwhile) {
  testing::TempDir home;
  const std::string path = home.file("a/b/mcp.json");
  ConfigWrite w = writeConfig(path, "{}\n", std::nullopt);
  ASSERT_EQ(w.problem, "");
  // With no earlier file there is nothing to back up, so the backup path stays empty.
  EXPECT_EQ(w.backupPath, "");
  EXPECT_EQ(platform::readFile(path), "{}\n");

  // The host rewrote the file after it was read: it wins, nothing is written.
  w = writeConfig(path, "{\"mine\": 1}\n", std::string("{\"old\": 0}"));
  EXPECT_NE(w.problem.find("changed while it was being edited"), std::string::npos) << w.problem;
  EXPECT_EQ(platform::readFile(path), "{}\n");

  // Now the expected text matches the disk byte for byte, newline included, so the write goes
  // ahead and the old content is kept in the backup.
  w = writeConfig(path, "{\"mine\": 1}\n", std::string("{}\n"));
  ASSERT_EQ(w.problem, "");
  EXPECT_EQ(platform::readFile(w.backupPath), "{}\n");
  EXPECT_EQ(platform::readFile(path), "{\"mine\": 1}\n");
}

}  // namespace
}  // namespace velk::config
