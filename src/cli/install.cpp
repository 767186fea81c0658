/*
 * Adds this program to a host's list of MCP servers, or takes it out. The words are parsed into
 * InstallOptions, and makePlan turns these into a Plan: the host, its environment and the server
 * entry. From there two routes part: a host with its own command line is changed by running its
 * commands, while any other has its configuration file read, edited in memory and written back.
 * Both routes leave an entry that runs a different command alone unless --force is given, and a
 * dry run stops short of running or writing. Failures travel as CLIError, so a returned status is
 * 0.
 */
#include "cli/install.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/process.h"
#include "platform/system.h"

namespace velk::cli {

const char* const kInstallUsage =
    "Usage: install|uninstall [--client claude-desktop|claude-code|cursor|vscode|windsurf|codex] [--name velk] "
    "[--data-dir DIR] [--config FILE] [--dry-run] [--print] [--force] [--without-typed-text]";

namespace {

using config::ConfigEdit;
using config::Host;

// Without a '=' find gives npos and substr returns the whole word, so "--name" and "--name=velk"
// both give "--name".
std::string optionName(const std::string& word) { return word.substr(0, word.find('=')); }

// Takes the value from "--name=velk" or from the following word. In the second case it advances
// `i`, the caller's loop index, so that the value is not parsed as an option of its own. The split
// is at the first '=', which leaves later ones in the value: "--config=/a=b" gives "/a=b".
std::string valueOf(const std::vector<std::string>& words, size_t& i, const std::string& name) {
  const std::string& word = words[i];
  std::string value;
  if (const size_t eq = word.find('='); eq != std::string::npos) {
    value = word.substr(eq + 1);
  } else {
    if (i + 1 >= words.size()) throw CLIError(name + " needs a value. " + kInstallUsage);
    value = words[++i];
  }
  // Rejects "--name=" as well as an empty following word, so the callers can count on at least one
  // character.
  if (value.empty()) throw CLIError(name + " needs a value. " + kInstallUsage);
  return value;
}

std::string clientList() {
  std::string list;
  for (const auto& info : config::hostInfos()) list += (list.empty() ? "" : ", ") + std::string(info.id);
  return list;
}

bool validName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    // The cast matters: isalnum is undefined for negative values, which a plain char holds for
    // non-ASCII bytes where char is signed.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
  }
  return true;
}

// A folder as the host, started elsewhere, must see it: absolute, "~"
// expanded, no trailing slash.
std::string absoluteFolder(std::string path, const std::string& home) {
  // Also used for the --config file, not just for folders. With the home folder /home/u, "~/data/"
  // becomes "/home/u/data", and "data" is put under the current directory. Forms like "~name" go
  // to platform::expandTilde. The path must not be empty, which valueOf ensures; the root "/"
  // keeps its slash.
  if (path == "~") {
    path = home;
  } else if (path.rfind("~/", 0) == 0) {
    path = home + path.substr(1);
  } else if (path[0] == '~') {
    path = platform::expandTilde(path);
  }
  if (path[0] != '/') path = platform::currentDirectory() + "/" + path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string hostName(const std::optional<Host>& host) {
  return host ? std::string(config::infoOf(*host).displayName) : std::string("the host");
}

// What install and uninstall work from once the options are resolved. `entry` is both what gets
// added and what an existing registration is compared with, and `environment` is needed to find
// the host's configuration file.
struct Plan {
  std::optional<Host> host;  // nothing: a --config file of another host
  config::ServerEntry entry;
  config::HostEnvironment environment;
};

Plan makePlan(const InstallOptions& options, const std::vector<std::string>& typedTextTools, const Streams& io) {
  Plan plan;
  plan.environment = config::currentHostEnvironment();
  plan.host = options.client;
  // The default host applies only when neither --client nor --config was given. With --config
  // alone the host stays unset, and the callers then assume the mcpServers shape.
  if (!plan.host && !options.configFile) plan.host = Host::claudeDesktop;

  const std::string self = platform::executablePath();
  if (self.empty()) throw CLIError("Cannot find this program's own path to tell the host how to start it.");
  plan.entry.name = options.name;
  // Uninstall goes through the same derivation, and the result is compared with the command
  // already registered. Deriving it differently in one place would make the program's own entry
  // look like another program's.
  plan.entry.command = config::stableCommandPath(self, platform::fileExists);
  plan.entry.args = {"mcp"};
  if (options.dataDirectory) {
    const std::string folder = absoluteFolder(*options.dataDirectory, plan.environment.home);
    if (!platform::fileExists(folder + "/dazizezere.db")) {
      // A note and not an error: the entry is still made, so the server can be registered before
      // its database exists.
      io.err("velk-mcp: note: " + folder + " holds no dazizezere.db (yet); the server will say so when asked.\n");
    }
    plan.entry.env.emplace_back("VELK_DATA_DIR", folder);
  }
  if (options.withoutTypedText) {
    if (typedTextTools.empty()) throw CLIError("--without-typed-text is not available in this build.");
    // The tool names are joined by commas without blanks into one variable, for example "a,b" for
    // two tools.
    std::string names;
    for (const std::string& tool : typedTextTools) names += (names.empty() ? "" : ",") + tool;
    plan.entry.env.emplace_back("VELK_DISABLED_TOOLS", names);
  }
  return plan;
}

void tellToRestart(const std::optional<Host>& host, const Streams& io, bool removed = false) {
  io.out("Quit and reopen " + hostName(host) +
         (removed ? " so that it no longer starts the server.\n" : " so that it starts the server.\n"));
}

// What the host with its own command line has registered under the name.
std::optional<config::Registration> registration(const Plan& plan) {
  const std::string path = config::hostConfigPath(*plan.host, plan.environment);
  const auto text = platform::readFile(path);
  if (!text) return std::nullopt;
  return config::registeredWithHost(*plan.host, *text, plan.entry.name);
}

// Runs (or under --dry-run shows) the host's commands, in order.
int runHostCommands(const std::vector<std::vector<std::string>>& commands, const InstallOptions& options,
                    const Streams& io) {
  if (options.dryRun) {
    io.out("Dry run: would run\n");
    for (const auto& words : commands) io.out("  " + config::shellLine(words) + "\n");
    return 0;
  }
  // The order counts, since a replacement removes the old entry before adding the new one. The
  // first command that fails ends the loop with an exception.
  for (const auto& words : commands) {
    io.out("Running: " + config::shellLine(words) + "\n");
    const platform::ProgramRun run = platform::runProgram(words);
    // `problem` covers a program that could not be run at all, so the message lists the whole
    // sequence for running by hand. A program that ran and failed has a status instead, and is
    // reported below.
    if (!run.problem.empty()) {
      std::string hint = "Cannot run " + run.problem + ". Is it installed and on PATH? By hand:";
      for (const auto& w : commands) hint += "\n  " + config::shellLine(w);
      throw CLIError(hint);
    }
    if (run.status != 0) {
      throw CLIError(words[0] + " stopped with status " + std::to_string(run.status) + "; see its message above.");
    }
  }
  return 0;
}

// Three cases for an existing registration: the same entry ends here with nothing run; one running
// another command is refused without --force; one with the same command but other settings, such
// as a new data folder, is replaced without --force.
int installWithHostCommand(const Plan& plan, const InstallOptions& options, const Streams& io) {
  const Host host = *plan.host;
  std::vector<std::vector<std::string>> commands;
  if (const auto registered = registration(plan)) {
    if (config::sameRegistration(*registered, plan.entry)) {
      io.out(hostName(host) + " already has the server \"" + plan.entry.name + "\" as set here; nothing changed.\n");
      tellToRestart(host, io);
      return 0;
    }
    if (registered->command != plan.entry.command && !options.force) {
      throw CLIError(hostName(host) + "'s server \"" + plan.entry.name + "\" runs " + registered->command +
                     "; choose another --name, or replace it with --force.");
    }
    // The old registration goes first, so that the add command does not meet an entry of the same
    // name.
    commands.push_back(config::hostRemoveCommand(host, plan.entry.name));
  }
  commands.push_back(config::hostAddCommand(host, plan.entry));
  runHostCommands(commands, options, io);
  if (!options.dryRun) {
    io.out("Registered the server \"" + plan.entry.name + "\" with " + hostName(host) + ".\n");
    tellToRestart(host, io);
  }
  return 0;
}

// A --config path wins over the host's usual file. Without one plan.host is set, because makePlan
// fills in the default, so the dereference holds.
std::string configPath(const Plan& plan, const InstallOptions& options) {
  if (options.configFile) return absoluteFolder(*options.configFile, plan.environment.home);
  return config::hostConfigPath(*plan.host, plan.environment);
}

// An absent file gives nothing, which lets the edit start from scratch. A file that exists but
// cannot be read must throw instead: taken for absent, its contents would be left out of the
// edited text.
std::optional<std::string> readConfig(const std::string& path) {
  if (!platform::fileExists(path)) return std::nullopt;
  auto text = platform::readFile(path);
  if (!text) throw CLIError("Cannot read " + path + ": " + std::strerror(errno));
  return text;
}

// Does not return, so the `break` after its calls is not reached.
void refuse(const std::string& path, const ConfigEdit& edit) {
  throw CLIError("Not changing " + path + ": " + edit.problem + ".");
}

// Writes the edited file (or shows it under --dry-run); says what was done.
void applyEdit(const std::string& path, const std::optional<std::string>& current, const ConfigEdit& edit,
               const std::string& done, const InstallOptions& options, const Streams& io) {
  if (options.dryRun) {
    io.out("Dry run: " + path + " would then read (nothing is written):\n" + edit.text);
    return;
  }
  const config::ConfigWrite written = config::writeConfig(path, edit.text, current);
  if (!written.problem.empty()) throw CLIError(written.problem);
  io.out(done + path + "\n");
  if (!written.backupPath.empty()) io.out("The previous file is kept as " + written.backupPath + "\n");
}

// A host configured through its own command has no use for a file path, so the combination is
// refused instead of the path being ignored.
void requireFileHost(const Plan& plan, const InstallOptions& options) {
  if (options.configFile && plan.host && config::infoOf(*plan.host).ownCommand) {
    throw CLIError("--config is for hosts configured by a file; " + hostName(plan.host) +
                   " is configured through its own command.");
  }
}

}  // namespace

InstallOptions parseInstallOptions(const std::vector<std::string>& words) {
  InstallOptions options;
  // Options with a value are matched by the part before '=', flags by the whole word, so
  // "--force=yes" is an unknown option. A repeated option keeps its last value. Parsing goes on
  // after --help, so a wrong word elsewhere still throws.
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string name = optionName(words[i]);
    if (name == "--client") {
      const std::string id = valueOf(words, i, name);
      options.client = config::hostFromId(id);
      if (!options.client) throw CLIError("Unknown client: " + id + " (known: " + clientList() + ").");
    } else if (name == "--name") {
      options.name = valueOf(words, i, name);
      if (!validName(options.name)) {
        throw CLIError("--name takes letters, digits, '-', '_' and '.' (at most 64): " + options.name);
      }
    } else if (name == "--data-dir") {
      options.dataDirectory = valueOf(words, i, name);
    } else if (name == "--config") {
      options.configFile = valueOf(words, i, name);
    } else if (words[i] == "--dry-run") {
      options.dryRun = true;
    } else if (words[i] == "--print") {
      options.print = true;
    } else if (words[i] == "--force") {
      options.force = true;
    } else if (words[i] == "--without-typed-text") {
      options.withoutTypedText = true;
    } else if (words[i] == "--help" || words[i] == "-h") {
      options.help = true;
    } else {
      throw CLIError("Unknown option: " + words[i] + ". " + kInstallUsage);
    }
  }
  return options;
}

int runInstall(const std::vector<std::string>& words, const Streams& io,
               const std::vector<std::string>& typedTextTools) {
  const InstallOptions options = parseInstallOptions(words);
  if (options.help) {
    io.out(std::string(kInstallUsage) + "\n");
    return 0;
  }
  const Plan plan = makePlan(options, typedTextTools, io);
  const bool viaCommand = plan.host && config::infoOf(*plan.host).ownCommand;

  // Comes before any configuration is read or changed. The snippet goes to standard output and the
  // advice to standard error, so that redirected output holds just the entry.
  if (options.print) {
    if (viaCommand) {
      io.out(config::shellLine(config::hostAddCommand(*plan.host, plan.entry)) + "\n");
    } else {
      io.out(config::serverSnippet(plan.host ? config::shapeOf(*plan.host) : config::Shape::mcpServers, plan.entry));
      io.err("Add this to the host's MCP configuration, then quit and reopen the host.\n");
    }
    return 0;
  }
  requireFileHost(plan, options);
  if (viaCommand) return installWithHostCommand(plan, options, io);

  const std::string path = configPath(plan, options);
  const auto current = readConfig(path);
  const config::Shape shape = plan.host ? config::shapeOf(*plan.host) : config::Shape::mcpServers;
  const ConfigEdit edit = config::addServer(current, shape, plan.entry, options.force);
  // Nothing has been written yet at this point: addServer returns the new text and a verdict, and
  // the file is touched in applyEdit alone.
  switch (edit.result) {
    case ConfigEdit::Result::refused:
      refuse(path, edit);
      break;
    case ConfigEdit::Result::unchanged:
    case ConfigEdit::Result::absent:
      io.out(path + " already has the server \"" + plan.entry.name + "\" as set here; nothing changed.\n");
      break;
    case ConfigEdit::Result::changed:
      applyEdit(path, current, edit,
                std::string(edit.hadEntry ? "Updated" : "Added") + " the server \"" + plan.entry.name + "\" (" +
                    plan.entry.command + " mcp) in ",
                options, io);
      break;
  }
  // Also said when the entry was already there, since the host may not have been restarted since
  // it was added.
  if (!options.dryRun) tellToRestart(plan.host, io);
  return 0;
}

int runUninstall(const std::vector<std::string>& words, const Streams& io) {
  const InstallOptions options = parseInstallOptions(words);
  if (options.help) {
    io.out(std::string(kInstallUsage) + "\n");
    return 0;
  }
  if (options.print) throw CLIError("--print is for install: it shows the entry to add.");
  // A copy, because the parsed options are const. With the folder kept, makePlan could print its
  // note about a missing database, which has no bearing on a removal.
  InstallOptions asked = options;
  asked.dataDirectory.reset();  // the entry is found by name and command alone
  const Plan plan = makePlan(asked, {}, io);
  requireFileHost(plan, options);

  if (plan.host && config::infoOf(*plan.host).ownCommand) {
    const auto registered = registration(plan);
    if (!registered) {
      io.out(hostName(plan.host) + " has no server \"" + plan.entry.name + "\"; nothing to remove.\n");
      return 0;
    }
    // Protects an entry of the same name that starts some other program. In the file route
    // removeServer gets the command and the force flag for this check.
    if (registered->command != plan.entry.command && !options.force) {
      throw CLIError(hostName(plan.host) + "'s server \"" + plan.entry.name + "\" runs " + registered->command +
                     ", not this program; remove it with --force if it should go all the same.");
    }
    runHostCommands({config::hostRemoveCommand(*plan.host, plan.entry.name)}, options, io);
    if (!options.dryRun) {
      io.out("Removed the server \"" + plan.entry.name + "\" from " + hostName(plan.host) + ".\n");
      tellToRestart(plan.host, io, true);
    }
    return 0;
  }

  const std::string path = configPath(plan, options);
  const auto current = readConfig(path);
  const config::Shape shape = plan.host ? config::shapeOf(*plan.host) : config::Shape::mcpServers;
  const ConfigEdit edit = config::removeServer(current, shape, plan.entry.name, plan.entry.command, options.force);
  switch (edit.result) {
    case ConfigEdit::Result::refused:
      refuse(path, edit);
      break;
    case ConfigEdit::Result::unchanged:
    case ConfigEdit::Result::absent:
      // `current` is empty when the file does not exist, which picks the second wording. Returning
      // here skips the restart advice, as the host's list is unchanged.
      io.out((current ? path + " has no server \"" + plan.entry.name + "\"" : path + " does not exist") +
             "; nothing to remove.\n");
      return 0;
    case ConfigEdit::Result::changed:
      applyEdit(path, current, edit, "Removed the server \"" + plan.entry.name + "\" from ", options, io);
      break;
  }
  if (!options.dryRun) tellToRestart(plan.host, io, true);
  return 0;
}

}  // namespace velk::cli
