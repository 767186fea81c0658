// The user's switches for the server: on or off, and single tools disabled.
// Read from the settings file the tracking application writes, with the
// environment as fallback for each field separately.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace velk::config {

struct MCPSettings {
  bool enabled = true;
  std::set<std::string> disabledTools;  // exact tool names

  bool isDisabled(const std::string& tool) const { return disabledTools.count(tool) != 0; }
};

// What the settings are made from; each may be absent.
struct SettingsSources {
  std::optional<std::string> fileText;         // contents of mcp-settings.json
  std::optional<std::string> enabledVariable;  // VELK_MCP_ENABLED
  std::optional<std::string> disabledVariable; // VELK_DISABLED_TOOLS
};

// The rules, without any I/O. Never fails: unreadable sources count as absent.
MCPSettings resolveSettings(const SettingsSources& sources);

// VELK_MCP_SETTINGS_PATH when set and not empty, else
// ~/Library/Application Support/velk/mcp-settings.json.
std::string settingsPath();

// Reads the file and the environment afresh.
MCPSettings loadSettings();

}  // namespace velk::config
