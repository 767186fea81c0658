/*
 * Edits and reads the configuration files in which assistants list their MCP servers. addServer
 * and removeServer turn text into text: readDocument parses it, the servers member is picked by
 * shape, an entry counts as ours when its command string matches, and render writes the result
 * back. That text reaches the disk through writeConfig, which needs the same original text again
 * so that it can notice a change made in between. For hosts registered by command line,
 * hostAddCommand and hostRemoveCommand build the words to run, and registeredWithHost reads back
 * what is stored, with a small line-based TOML reader for Codex.
 */
#include "config/hosts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "platform/system.h"

namespace velk::config {

namespace {

using Json = nlohmann::ordered_json;

// A lone "/" is kept, since removing it would turn the root into a relative path; "/a//" becomes
// "/a".
std::string withoutTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

const char* serversKey(Shape shape) { return shape == Shape::vscode ? "servers" : "mcpServers"; }

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The reader's message without its "[json.exception...] " tag.
std::string readerMessage(const std::exception& e) {
  std::string text = e.what();
  // The tag is cut only when the text starts with it: "[json.exception.parse_error.101] parse
  // error" becomes "parse error", while a "] " later in some other message is left alone.
  if (const size_t tag = text.find("] "); text.rfind("[json.exception", 0) == 0 && tag != std::string::npos) {
    text = text.substr(tag + 2);
  }
  return text;
}

// json may be used only while problem is empty; after a failed parse it holds nothing worth
// editing.
struct Document {
  Json json;
  std::string problem;  // the text cannot be edited safely
};

// Never throws on bad JSON: each failure becomes a phrase in problem that starts with "it" or
// "its", so that a caller can put the file's name before it.
Document readDocument(const std::optional<std::string>& current) {
  Document d;
  // A missing or empty file is an empty configuration: hosts create them so.
  if (!current || isBlank(*current)) {
    d.json = Json::object();
    return d;
  }
  try {
    d.json = Json::parse(*current);
  } catch (const std::exception& e) {
    // The strict parse has already failed, so success with comments ignored means that comments
    // are the only obstacle. The file is still refused, because the parsed document has no place
    // for them and render would drop them.
    if (Json::accept(*current, /*ignore_comments=*/true)) {
      d.problem = "it holds comments, which rewriting it would lose; add the entry by hand (see --print)";
    } else {
      d.problem = "it is not valid JSON (" + readerMessage(e) + ")";
    }
    return d;
  }
  if (!d.json.is_object()) d.problem = "its top level is not a JSON object";
  return d;
}

// The indentation the file already uses (two spaces when it shows none).
std::pair<int, char> indentationOf(const std::optional<std::string>& text) {
  // Only the line after the first newline is measured. For "{\n    \"a\": 1\n}" the newline is at
  // 1 and the first other character at 6, which gives a width of 6 - 1 - 1 = 4. A width of 0 or
  // above 8 is not taken as a style and falls through to two spaces.
  if (text) {
    const size_t newline = text->find('\n');
    if (newline != std::string::npos && newline + 1 < text->size()) {
      const char c = (*text)[newline + 1];
      if (c == '\t') return {1, '\t'};
      const size_t end = text->find_first_not_of(' ', newline + 1);
      const size_t width = (end == std::string::npos ? text->size() : end) - newline - 1;
      if (width >= 1 && width <= 8) return {static_cast<int>(width), ' '};
    }
  }
  return {2, ' '};
}

// The whole document is laid out anew, so only the indentation is taken from the original, not its
// other spacing. Non-ASCII text stays unescaped, and the strict handler makes dump throw on
// invalid UTF-8 instead of altering it.
std::string render(const Json& doc, const std::optional<std::string>& original) {
  const auto [width, character] = indentationOf(original);
  return doc.dump(width, character, false, Json::error_handler_t::strict) + "\n";
}

std::string describeCommand(const Json& entry) {
  if (entry.is_object()) {
    if (const auto it = entry.find("command"); it != entry.end() && it->is_string()) return it->get<std::string>();
    if (const auto it = entry.find("url"); it != entry.end() && it->is_string()) return it->get<std::string>();
  }
  return "something other than a command";
}

// The test of ownership for addServer and removeServer: an exact string comparison of "command"
// alone. Arguments and environment do not count, so an entry with outdated arguments is still ours
// to update.
bool runsCommand(const Json& entry, const std::string& command) {
  if (!entry.is_object()) return false;
  const auto it = entry.find("command");
  return it != entry.end() && it->is_string() && it->get<std::string>() == command;
}

std::string otherCommandProblem(const std::string& name, const Json& entry) {
  return "its server \"" + name + "\" runs " + describeCommand(entry) +
         "; choose another --name, or replace it with --force";
}

// Starts from a copy of the existing entry so that members unknown to this program survive in
// their old order. A null or non-object `existing` starts from an empty object. The result is
// compared with the original by addServer, so nothing may be changed here without need.
Json updatedEntry(const Json* existing, Shape shape, const ServerEntry& entry) {
  Json out = existing && existing->is_object() ? *existing : Json::object();
  if (shape == Shape::vscode) out["type"] = "stdio";
  out["command"] = entry.command;
  out["args"] = entry.args;
  // contains is asked first because operator[] on a mutable object would insert a null "env" when
  // there is none.
  const bool hadEnv = out.contains("env") && out["env"].is_object();
  Json env = hadEnv ? out["env"] : Json::object();
  // Set in place, so that a variable kept its position in the user's file.
  for (const std::string& key : kOwnedVariables) {
    const auto given = std::find_if(entry.env.begin(), entry.env.end(), [&](const auto& kv) { return kv.first == key; });
    // An owned variable that was not asked for is dropped. With {VELK_DATA_DIR: "/a", FOO: "1"} in
    // the file and only VELK_DISABLED_TOOLS given, the result holds FOO and VELK_DISABLED_TOOLS.
    if (given == entry.env.end()) env.erase(key);
  }
  for (const auto& [key, value] : entry.env) env[key] = value;
  // An env object the user already had is kept even when it ends up empty, so an entry with "env":
  // {} still compares as unchanged. Without one, an empty env is not added, and an "env" of
  // another type is removed.
  if (hadEnv || !env.empty()) {
    out["env"] = env;
  } else {
    out.erase("env");
  }
  return out;
}

// --- The subset of TOML the codex host writes for its servers ---------------

void skipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// Like the other toml readers, takes the position by reference and moves it forward as it reads.
// On success `i` stands just past the closing quote; a string not closed before the end of the
// text gives nullopt.
std::optional<std::string> tomlString(std::string_view s, size_t& i) {
  if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return std::nullopt;
  const char quote = s[i++];
  std::string out;
  while (i < s.size() && s[i] != quote) {
    // Backslashes have a meaning only between double quotes; single-quoted TOML strings are
    // literal. Reading the escaped character together with its backslash keeps \" from ending the
    // string.
    if (quote == '"' && s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: out += c; break;  // \" \\ and the rest as written
      }
      ++i;
    } else {
      out += s[i++];
    }
  }
  if (i >= s.size()) return std::nullopt;
  ++i;
  return out;
}

// Reads one part of a key, quoted or bare, and gives nullopt when no key character stands at `i`.
// The cast to unsigned char is needed because isalnum is undefined for negative char values.
std::optional<std::string> tomlKey(std::string_view s, size_t& i) {
  skipBlanks(s, i);
  if (i < s.size() && (s[i] == '"' || s[i] == '\'')) return tomlString(s, i);
  const size_t start = i;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '-')) ++i;
  if (i == start) return std::nullopt;
  return std::string(s.substr(start, i - start));
}

// Splits a dotted key into its parts: in `mcp_servers.velk.env]` it stops at the bracket and
// returns three parts. Quoting protects a dot, so `mcp_servers."a.b"` gives two.
std::vector<std::string> tomlDottedKey(std::string_view s, size_t& i) {
  std::vector<std::string> parts;
  while (auto part = tomlKey(s, i)) {
    parts.push_back(*part);
    skipBlanks(s, i);
    if (i >= s.size() || s[i] != '.') break;
    ++i;
  }
  return parts;
}

// Reads items up to the closing bracket; a trailing comma is accepted, because the bracket is
// looked for before each item. When the text ends first, tomlString fails and the result is
// nullopt, so the loop always ends. An item that is not a string also discards the whole array.
std::optional<std::vector<std::string>> tomlStringArray(std::string_view s, size_t& i) {
  if (i >= s.size() || s[i] != '[') return std::nullopt;
  ++i;
  std::vector<std::string> items;
  for (;;) {
    skipBlanks(s, i);
    if (i < s.size() && s[i] == ']') return items;
    auto item = tomlString(s, i);
    if (!item) return std::nullopt;
    items.push_back(*item);
    skipBlanks(s, i);
    if (i < s.size() && s[i] == ',') ++i;
  }
}

// Follows the same pattern as tomlStringArray, with `key = "value"` pairs. For a repeated key the
// last value wins.
std::optional<std::map<std::string, std::string>> tomlInlineTable(std::string_view s, size_t& i) {
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  ++i;
  std::map<std::string, std::string> items;
  for (;;) {
    skipBlanks(s, i);
    if (i < s.size() && s[i] == '}') return items;
    auto key = tomlKey(s, i);
    skipBlanks(s, i);
    if (!key || i >= s.size() || s[i] != '=') return std::nullopt;
    ++i;
    skipBlanks(s, i);
    auto value = tomlString(s, i);
    if (!value) return std::nullopt;
    items[*key] = *value;
    skipBlanks(s, i);
    if (i < s.size() && s[i] == ',') ++i;
  }
}

// Walks the text line by line, with `table` remembering the latest header, and collects the lines
// under [mcp_servers.<name>] and its env subtable. Keys and values are read within their own line,
// and a value that cannot be read leaves its field as it was.
std::optional<Registration> codexRegistration(const std::string& text, const std::string& name) {
  std::optional<Registration> found;
  std::vector<std::string> table;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(from, end - from);
    // When the last line has no newline, this sets `from` to one past the size, which ends the
    // loop.
    from = end + 1;
    size_t i = 0;
    skipBlanks(line, i);
    if (i >= line.size() || line[i] == '#') continue;
    if (line[i] == '[') {
      ++i;
      // substr at the very end of the line gives an empty view, so a lone "[" does no harm. An
      // array-of-tables header "[[" clears `table`, which keeps the lines below it from being
      // credited to the previous table.
      table = line.substr(i, 1) == "[" ? std::vector<std::string>{} : tomlDottedKey(line, i);
      continue;
    }
    const bool inServer = table.size() == 2 && table[0] == "mcp_servers" && table[1] == name;
    const bool inEnv = table.size() == 3 && table[0] == "mcp_servers" && table[1] == name && table[2] == "env";
    if (!inServer && !inEnv) continue;
    // Created at the first key line under either table, so that a server is reported as present
    // even if none of its values could be read.
    if (!found) found = Registration{};
    const std::vector<std::string> key = tomlDottedKey(line, i);
    skipBlanks(line, i);
    if (key.size() != 1 || i >= line.size() || line[i] != '=') continue;
    ++i;
    skipBlanks(line, i);
    if (inEnv) {
      if (auto value = tomlString(line, i)) found->env[key[0]] = *value;
    } else if (key[0] == "command") {
      if (auto value = tomlString(line, i)) found->command = *value;
    } else if (key[0] == "args") {
      if (auto value = tomlStringArray(line, i)) found->args = *value;
    } else if (key[0] == "env") {
      // insert keeps values that are already there, unlike the assignment used for lines of the
      // env subtable.
      if (auto value = tomlInlineTable(line, i)) found->env.insert(value->begin(), value->end());
    }
  }
  return found;
}

}  // namespace

// updatedEntry deletes these names from a user's entry when they are not asked for, so adding a
// name here makes the program take that variable over in existing files.
const std::vector<std::string> kOwnedVariables = {"VELK_DATA_DIR", "VELK_DISABLED_TOOLS"};

// Built on the first call and kept until the program ends, so references to its elements stay
// valid. The order matters to infoOf, which falls back to the first element.
const std::vector<HostInfo>& hostInfos() {
  static const std::vector<HostInfo> infos = {
      {Host::claudeDesktop, "claude-desktop", "Claude Desktop", false},
      {Host::claudeCode, "claude-code", "Claude Code", true},
      {Host::cursor, "cursor", "Cursor", false},
      {Host::vscode, "vscode", "VS Code", false},
      {Host::windsurf, "windsurf", "Windsurf", false},
      {Host::codex, "codex", "Codex", true},
  };
  return infos;
}

const HostInfo& infoOf(Host host) {
  for (const HostInfo& info : hostInfos()) {
    if (info.host == host) return info;
  }
  return hostInfos().front();
}

std::optional<Host> hostFromId(std::string_view id) {
  for (const HostInfo& info : hostInfos()) {
    if (info.id == id) return info.host;
  }
  return std::nullopt;
}

HostEnvironment currentHostEnvironment() {
  HostEnvironment env;
  const auto home = platform::getEnv("HOME");
  env.home = withoutTrailingSlash(home && !home->empty() ? *home : platform::homeDirectory());
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks; the field
  // then stays unset and hostConfigPath uses ~/.config.
  if (auto x = platform::getEnv("XDG_CONFIG_HOME"); x && !x->empty() && (*x)[0] == '/') env.xdgConfigHome = *x;
  if (auto c = platform::getEnv("CODEX_HOME"); c && !c->empty()) env.codexHome = *c;
#if defined(__APPLE__)
  env.macOS = true;
#endif
  return env;
}

// Only builds the path and does not check that the file exists. XDG_CONFIG_HOME matters just for
// Claude Desktop and VS Code, and only off macOS; the other hosts keep a fixed place under the
// home folder, or under CODEX_HOME for Codex.
std::string hostConfigPath(Host host, const HostEnvironment& env) {
  const std::string config = env.xdgConfigHome ? withoutTrailingSlash(*env.xdgConfigHome) : env.home + "/.config";
  const std::string support = env.home + "/Library/Application Support";
  switch (host) {
    case Host::claudeDesktop:
      return (env.macOS ? support : config) + "/Claude/claude_desktop_config.json";
    case Host::claudeCode:
      return env.home + "/.claude.json";
    case Host::cursor:
      return env.home + "/.cursor/mcp.json";
    case Host::vscode:
      return (env.macOS ? support : config) + "/Code/User/mcp.json";
    case Host::windsurf:
      return env.home + "/.codeium/windsurf/mcp_config.json";
    case Host::codex:
      return (env.codexHome ? withoutTrailingSlash(*env.codexHome) : env.home + "/.codex") + "/config.toml";
  }
  return "";
}

Shape shapeOf(Host host) { return host == Host::vscode ? Shape::vscode : Shape::mcpServers; }

ConfigEdit addServer(const std::optional<std::string>& current, Shape shape, const ServerEntry& entry, bool force) {
  ConfigEdit edit;
  Document doc = readDocument(current);
  if (!doc.problem.empty()) {
    edit.result = ConfigEdit::Result::refused;
    edit.problem = doc.problem;
    return edit;
  }
  const char* key = serversKey(shape);
  // Creates the servers member in the parsed copy only; should a later check refuse, the file's
  // text is untouched because edit.text is never filled.
  if (!doc.json.contains(key)) doc.json[key] = Json::object();
  Json& servers = doc.json[key];
  if (!servers.is_object()) {
    edit.result = ConfigEdit::Result::refused;
    edit.problem = std::string("its \"") + key + "\" member is not an object";
    return edit;
  }
  // `existing` points into `servers`, so it must not be used once that object has been modified.
  const Json* existing = servers.contains(entry.name) ? &servers[entry.name] : nullptr;
  edit.hadEntry = existing != nullptr;
  if (existing && !force && !runsCommand(*existing, entry.command)) {
    edit.result = ConfigEdit::Result::refused;
    edit.problem = otherCommandProblem(entry.name, *existing);
    return edit;
  }
  // --force replaces another program's entry whole: nothing of it is ours.
  const bool replace = existing && !runsCommand(*existing, entry.command);
  // `replace` can be true only with force, since the check above has already refused otherwise.
  // Passing null then makes updatedEntry start from nothing instead of merging with another
  // program's arguments and variables.
  Json updated = updatedEntry(replace ? nullptr : existing, shape, entry);
  if (existing && *existing == updated && current && !isBlank(*current)) {
    edit.result = ConfigEdit::Result::unchanged;
    return edit;
  }
  // Assigning to a name that is present keeps its position in the ordered object; a new name goes
  // to the end.
  servers[entry.name] = std::move(updated);
  edit.result = ConfigEdit::Result::changed;
  edit.text = render(doc.json, current);
  return edit;
}

ConfigEdit removeServer(const std::optional<std::string>& current, Shape shape, const std::string& name,
                        const std::string& command, bool force) {
  ConfigEdit edit;
  if (!current) {
    edit.result = ConfigEdit::Result::absent;
    return edit;
  }
  Document doc = readDocument(current);
  if (!doc.problem.empty()) {
    edit.result = ConfigEdit::Result::refused;
    edit.problem = doc.problem;
    return edit;
  }
  const char* key = serversKey(shape);
  const auto servers = doc.json.find(key);
  // A missing servers member and a missing name both mean there is nothing to remove. The name is
  // checked here so that the operator[] uses below find an existing entry and do not insert one.
  if (servers == doc.json.end() || (servers->is_object() && !servers->contains(name))) {
    edit.result = ConfigEdit::Result::absent;
    return edit;
  }
  if (!servers->is_object()) {
    edit.result = ConfigEdit::Result::refused;
    edit.problem = std::string("its \"") + key + "\" member is not an object";
    return edit;
  }
  // force lifts only this check; text that cannot be parsed or a servers member of the wrong type
  // is refused regardless.
  if (!force && !runsCommand((*servers)[name], command)) {
    edit.result = ConfigEdit::Result::refused;
    edit.problem = "its server \"" + name + "\" runs " + describeCommand((*servers)[name]) +
                   ", not this program; remove it with --force if it should go all the same";
    return edit;
  }
  servers->erase(name);
  edit.result = ConfigEdit::Result::changed;
  edit.text = render(doc.json, current);
  return edit;
}

std::string serverSnippet(Shape shape, const ServerEntry& entry) {
  Json doc = Json::object();
  doc[serversKey(shape)][entry.name] = updatedEntry(nullptr, shape, entry);
  return render(doc, std::nullopt);
}

// Meant for the two hosts marked ownCommand in hostInfos: any host other than Claude Code gets the
// Codex form. The words are separate arguments and not yet quoted; shellLine does that for
// display.
std::vector<std::string> hostAddCommand(Host host, const ServerEntry& entry) {
  std::vector<std::string> words;
  if (host == Host::claudeCode) {
    words = {"claude", "mcp", "add", "--scope", "user", entry.name};
  } else {
    words = {"codex", "mcp", "add", entry.name};
  }
  // After the name: a list-taking --env must not take the name for a value.
  for (const auto& [key, value] : entry.env) {
    words.push_back("--env");
    words.push_back(key + "=" + value);
  }
  // Ends the host's own options, so that arguments of the server that begin with a dash are not
  // read as options of `claude` or `codex`.
  words.push_back("--");
  words.push_back(entry.command);
  words.insert(words.end(), entry.args.begin(), entry.args.end());
  return words;
}

std::vector<std::string> hostRemoveCommand(Host host, const std::string& name) {
  if (host == Host::claudeCode) return {"claude", "mcp", "remove", "--scope", "user", name};
  return {"codex", "mcp", "remove", name};
}

std::optional<Registration> registeredWithHost(Host host, const std::string& configText, const std::string& name) {
  if (host == Host::codex) return codexRegistration(configText, name);
  // With exceptions turned off, invalid JSON yields a discarded value, which is no object and so
  // ends in "not registered".
  const Json doc = Json::parse(configText, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const auto servers = doc.find("mcpServers");
  if (servers == doc.end() || !servers->is_object()) return std::nullopt;
  const auto found = servers->find(name);
  if (found == servers->end()) return std::nullopt;
  Registration r;
  // The name is taken but its value is no object: an empty registration is returned instead of
  // nullopt, so that the caller can tell this from an absent entry.
  if (!found->is_object()) return r;
  if (auto c = found->find("command"); c != found->end() && c->is_string()) r.command = c->get<std::string>();
  if (auto a = found->find("args"); a != found->end() && a->is_array()) {
    for (const Json& item : *a) {
      if (item.is_string()) r.args.push_back(item.get<std::string>());
    }
  }
  if (auto e = found->find("env"); e != found->end() && e->is_object()) {
    for (const auto& [k, v] : e->items()) {
      if (v.is_string()) r.env[k] = v.get<std::string>();
    }
  }
  return r;
}

// Arguments must match in order, while the environment is compared as a map, so the order of its
// variables does not matter.
bool sameRegistration(const Registration& registered, const ServerEntry& entry) {
  return registered.command == entry.command && registered.args == entry.args &&
         registered.env == std::map<std::string, std::string>(entry.env.begin(), entry.env.end());
}

std::string stableCommandPath(const std::string& realPath, const std::function<bool(const std::string&)>& exists) {
  const size_t cellar = realPath.find("/Cellar/");
  if (cellar == std::string::npos) return realPath;
  const std::string prefix = realPath.substr(0, cellar);
  // 8 is the length of "/Cellar/". For "/opt/homebrew/Cellar/velk/1.2/bin/velk" the prefix is
  // "/opt/homebrew", the formula "velk" and the rest "bin/velk", so "/opt/homebrew/bin/velk" is
  // tried first and "/opt/homebrew/opt/velk/bin/velk" second.
  const std::string inKeg = realPath.substr(cellar + 8);  // formula/version/rest
  const size_t formulaEnd = inKeg.find('/');
  const size_t versionEnd = formulaEnd == std::string::npos ? std::string::npos : inKeg.find('/', formulaEnd + 1);
  if (versionEnd == std::string::npos) return realPath;
  const std::string formula = inKeg.substr(0, formulaEnd);
  const std::string rest = inKeg.substr(versionEnd + 1);
  for (const std::string& candidate : {prefix + "/" + rest, prefix + "/opt/" + formula + "/" + rest}) {
    if (exists(candidate)) return candidate;
  }
  return realPath;
}

std::string backupPathFor(const std::string& path, const std::string& stamp,
                          const std::function<bool(const std::string&)>& exists) {
  const std::string base = path + ".bak-" + stamp;
  std::string candidate = base;
  // The stamp made by writeConfig counts whole seconds, so two edits within one second would
  // otherwise share a name and the first backup would be lost.
  for (int n = 2; exists(candidate); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

// The order protects the user's file: folders, then the comparison with `edited`, then the backup,
// and the file itself last. A failure at any earlier step returns before the file is touched.
ConfigWrite writeConfig(const std::string& path, const std::string& text, const std::optional<std::string>& edited) {
  ConfigWrite result;
  // The folder, as the host would make it.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      result.problem = "Cannot create the folder " + folder + ": " + std::strerror(errno);
      return result;
    }
  }
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  const auto previous = exists ? platform::readFile(path) : std::nullopt;
  if (exists && !previous) {
    result.problem = "Cannot read " + path + ": " + std::strerror(errno);
    return result;
  }
  // Comparing the optionals also catches a file that appeared or vanished since it was read, not
  // just one with other contents.
  if (previous != edited) {
    result.problem = path + " changed while it was being edited; nothing was written, run the command again";
    return result;
  }
  if (previous) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    result.backupPath = backupPathFor(path, stamp, platform::fileExists);
    platform::AtomicWriteOptions options;
    // The backup gets the original's permission bits, so a file private to the user does not gain
    // a more readable copy.
    options.newFileMode = st.st_mode & 07777;
    if (std::string problem = platform::writeFileAtomically(result.backupPath, *previous, options); !problem.empty()) {
      result.problem = problem + " (the backup; " + path + " is unchanged)";
      // Cleared so that the caller does not report a backup that was not completed.
      result.backupPath.clear();
      return result;
    }
  }
  result.problem = platform::writeFileAtomically(path, text);
  return result;
}

std::string shellLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    // An empty word counts as not plain, because it has to appear as '' to survive as an argument.
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                "0123456789_-./=:@%+,") == std::string::npos;
    if (plain) {
      line += word;
      continue;
    }
    line += '\'';
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting reopened: it's becomes 'it'\''s'.
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace velk::config
