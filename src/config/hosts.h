// The desktop and terminal assistants that can start this server: where each
// keeps its list of MCP servers, in what shape, and how an entry is added to
// or removed from that list without touching anything else in it. No output
// to a terminal here; the install command says what happened.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::config {

enum class Host { claudeDesktop, claudeCode, cursor, vscode, windsurf, codex };

struct HostInfo {
  Host host;
  std::string_view id;           // as given to --client
  std::string_view displayName;  // as the user knows it
  bool ownCommand;               // registered through the host's own command line
};

const std::vector<HostInfo>& hostInfos();
const HostInfo& infoOf(Host host);
std::optional<Host> hostFromId(std::string_view id);

// What the configuration paths depend on.
struct HostEnvironment {
  std::string home;
  std::optional<std::string> xdgConfigHome;  // Linux hosts follow it
  std::optional<std::string> codexHome;      // CODEX_HOME
  bool macOS = false;
};

// HOME when set (hosts and tests can point it elsewhere), else the user's
// home folder; the system this runs on.
HostEnvironment currentHostEnvironment();

// The host's configuration file. For a host with its own command line this
// is the file that command keeps its servers in, read only to see what is
// already registered.
std::string hostConfigPath(Host host, const HostEnvironment& env);

// How a JSON file lists its servers: {"mcpServers": {name: {command, args,
// env}}}, or VS Code's {"servers": {name: {type: "stdio", command, ...}}}.
enum class Shape { mcpServers, vscode };
Shape shapeOf(Host host);

// The entry this program writes for itself.
struct ServerEntry {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // only keys this program owns
};

// The environment variables an entry of ours may carry; install sets them
// as asked and removes the ones not asked for, leaving any other variable.
extern const std::vector<std::string> kOwnedVariables;

struct ConfigEdit {
  enum class Result {
    changed,    // text is the new file
    unchanged,  // the file already says exactly this
    absent,     // removal: there is no such entry (nothing to do)
    refused,    // problem says why; the file must stay as it is
  };
  Result result = Result::unchanged;
  std::string text;
  std::string problem;
  bool hadEntry = false;  // an entry of that name was there before
};

// The file's text (nothing when it does not exist) with the entry added or
// brought up to date, every other key, server and member of the entry kept
// in place. Refuses text that is not a JSON object, a servers member that
// is not an object, and an entry of that name running another command
// (unless force).
ConfigEdit addServer(const std::optional<std::string>& current, Shape shape, const ServerEntry& entry, bool force);

// The text without the entry `name`; refused like addServer when the text
// cannot be read or the entry runs another command than `command` (unless
// force).
ConfigEdit removeServer(const std::optional<std::string>& current, Shape shape, const std::string& name,
                        const std::string& command, bool force);

// {"mcpServers": {name: entry}} (or the VS Code shape) to paste by hand.
std::string serverSnippet(Shape shape, const ServerEntry& entry);

// The host's own command that registers or removes the entry (user scope,
// so the server is there in every project).
std::vector<std::string> hostAddCommand(Host host, const ServerEntry& entry);
std::vector<std::string> hostRemoveCommand(Host host, const std::string& name);

// What a host with its own command line has registered under `name`,
// read from its configuration text; nothing when absent.
struct Registration {
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};
std::optional<Registration> registeredWithHost(Host host, const std::string& configText, const std::string& name);

// True when the registration is exactly the entry.
bool sameRegistration(const Registration& registered, const ServerEntry& entry);

// The path to write for the program at `realPath`: a Homebrew keg's
// versioned path (<prefix>/Cellar/<formula>/<version>/bin/x) becomes the
// link that survives upgrades (<prefix>/bin/x, else <prefix>/opt/<formula>/
// bin/x) when that exists; any other path is kept.
std::string stableCommandPath(const std::string& realPath, const std::function<bool(const std::string&)>& exists);

// `path` + ".bak-" + stamp, with "-2", "-3", ... until no such file exists.
std::string backupPathFor(const std::string& path, const std::string& stamp,
                          const std::function<bool(const std::string&)>& exists);

struct ConfigWrite {
  std::string problem;     // empty on success
  std::string backupPath;  // the copy of the previous file, when there was one
};

// Writes the new configuration text: creates the folder when missing,
// copies an existing file to a timestamped backup beside it (same mode),
// then replaces it atomically, keeping its mode. `edited` is the text the
// new one was made from (nothing: there was no file); when the file no
// longer holds it, the host changed it meanwhile and nothing is written.
ConfigWrite writeConfig(const std::string& path, const std::string& text, const std::optional<std::string>& edited);

// Shell-quoted words, for showing a command to run by hand.
std::string shellLine(const std::vector<std::string>& words);

}  // namespace velk::config
