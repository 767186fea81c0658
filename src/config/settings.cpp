/*
 * Works out whether the server is on and which tools are disabled. loadSettings gathers the raw
 * sources and resolveSettings decides each field on its own: a usable value in the file wins, then
 * the environment variable, then the default.
 */
#include "config/settings.h"

#include "json/json_io.h"
#include "platform/system.h"
#include "platform/text.h"

namespace velk::config {

namespace {

// An unset field means the file gave no usable value, which lets the environment decide it.
struct FileSettings {
  std::optional<bool> enabled;
  std::optional<std::set<std::string>> disabledTools;
};

FileSettings readFileSettings(const std::optional<std::string>& text) {
  FileSettings f;
  if (!text) return f;
  auto v = json::parseOrNothing(*text);
  if (!v || !v->isObject()) return f;
  if (const json::Value* e = v->find("enabled")) {
    if (e->isBool()) f.enabled = e->asBool();
    else if (e->isInteger() && (e->asInteger() == 0 || e->asInteger() == 1)) f.enabled = e->asInteger() == 1;
    else if (e->isReal() && (e->asReal() == 0.0 || e->asReal() == 1.0)) f.enabled = e->asReal() == 1.0;
  }
  // One element that is not a string discards the whole list. An empty array does count as a
  // value, so it overrides VELK_DISABLED_TOOLS with no disabled tools.
  if (const json::Value* d = v->find("disabledTools"); d && d->isArray()) {
    std::set<std::string> names;
    bool allText = true;
    for (const json::Value& item : d->asArray()) {
      if (!item.isString()) {
        allText = false;
        break;
      }
      names.insert(item.asString());
    }
    if (allText) f.disabledTools = std::move(names);
  }
  return f;
}

std::optional<bool> parseSwitch(const std::string& raw) {
  const std::string v = platform::toLower(platform::trimWhitespace(raw));
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  return std::nullopt;
}

// Empty pieces are dropped and duplicates merge: "a,,b, a" gives {a, b}. The last piece sets
// `from` past the size, which ends the loop.
std::set<std::string> parseToolList(const std::string& raw) {
  std::set<std::string> names;
  size_t from = 0;
  while (from <= raw.size()) {
    size_t comma = raw.find(',', from);
    if (comma == std::string::npos) comma = raw.size();
    std::string piece = platform::trimBlanksAndTabs(std::string_view(raw).substr(from, comma - from));
    if (!piece.empty()) names.insert(std::move(piece));
    from = comma + 1;
  }
  return names;
}

}  // namespace

MCPSettings resolveSettings(const SettingsSources& sources) {
  const FileSettings file = readFileSettings(sources.fileText);
  MCPSettings s;
  if (file.enabled) {
    s.enabled = *file.enabled;
  } else if (sources.enabledVariable) {
    // A variable with an unrecognized word leaves the server on, the same as no variable.
    s.enabled = parseSwitch(*sources.enabledVariable).value_or(true);
  }
  if (file.disabledTools) {
    s.disabledTools = *file.disabledTools;
  } else if (sources.disabledVariable) {
    s.disabledTools = parseToolList(*sources.disabledVariable);
  }
  return s;
}

std::string settingsPath() {
  if (auto p = platform::getEnv("VELK_MCP_SETTINGS_PATH"); p && !p->empty()) return *p;
  return platform::homeDirectory() + "/Library/Application Support/velk/mcp-settings.json";
}

MCPSettings loadSettings() {
  return resolveSettings(SettingsSources{
      platform::readFile(settingsPath()),
      platform::getEnv("VELK_MCP_ENABLED"),
      platform::getEnv("VELK_DISABLED_TOOLS"),
  });
}

}  // namespace velk::config
