// The settings rules: the file's fields win one by one, the environment
// fills in what the file leaves out, and nothing the user writes can fail.
//
// Input: the settings file text, VELK_MCP_ENABLED and VELK_DISABLED_TOOLS,
// separated by NUL bytes; the sources missing at the end count as absent.
#include <optional>
#include <set>
#include <string>

#include "config/settings.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

namespace {

using velk::config::MCPSettings;
using velk::config::SettingsSources;
using velk::fuzz::excerpt;

std::string describe(const std::set<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += "[" + excerpt(n, 40) + "]";
  return text;
}

}  // namespace

FUZZ_TARGET(settings_reader) {
  const auto pieces = velk::fuzz::splitAt(velk::fuzz::asText(data, size), std::string_view("\0", 1));
  SettingsSources given;
  if (size > 0) given.fileText = pieces[0];
  if (pieces.size() > 1) given.enabledVariable = pieces[1];
  if (pieces.size() > 2) given.disabledVariable = pieces[2];
  const MCPSettings settings = velk::config::resolveSettings(given);
  const std::string context = "file: " + excerpt(given.fileText.value_or("<absent>")) +
                              "\nenabled: " + excerpt(given.enabledVariable.value_or("<absent>")) +
                              "\ndisabled: " + excerpt(given.disabledVariable.value_or("<absent>")) +
                              "\nresult: " + (settings.enabled ? "on " : "off ") + describe(settings.disabledTools);

  // The environment alone: listed names are trimmed, comma-free and not
  // empty; a switch that is not understood leaves the server on.
  const MCPSettings fromEnvironment = velk::config::resolveSettings({std::nullopt, given.enabledVariable, given.disabledVariable});
  for (const std::string& name : fromEnvironment.disabledTools) {
    FUZZ_CHECK(!name.empty() && name.find(',') == std::string::npos, context);
    FUZZ_CHECK(name.front() != ' ' && name.front() != '\t' && name.back() != ' ' && name.back() != '\t', context);
  }
  if (!given.enabledVariable) FUZZ_CHECK(fromEnvironment.enabled, context);

  // Whether the file settles a field shows in whether two opposite
  // environments still agree on it; where it does, the given environment
  // must not matter, and where it does not, the file must not.
  const MCPSettings fileWithOn = velk::config::resolveSettings({given.fileText, "1", "probe-a"});
  const MCPSettings fileWithOff = velk::config::resolveSettings({given.fileText, "0", "probe-b"});
  const bool fileSetsSwitch = fileWithOn.enabled == fileWithOff.enabled;
  const bool fileSetsList = fileWithOn.disabledTools == fileWithOff.disabledTools;
  FUZZ_CHECK(settings.enabled == (fileSetsSwitch ? fileWithOn.enabled : fromEnvironment.enabled), context);
  FUZZ_CHECK(settings.disabledTools == (fileSetsList ? fileWithOn.disabledTools : fromEnvironment.disabledTools),
             context);
  return 0;
}
