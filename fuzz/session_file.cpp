// The live-session file the tracker rewrites while a session runs: torn,
// wrongly typed or absurd contents must give no session rather than a
// crash or a number that cannot be written.
//
// Input: the file's text.
#include <cmath>
#include <string>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "platform/calendar.h"
#include "time/range.h"
#include "tools/fragments.h"

FUZZ_TARGET(session_file) {
  const std::string_view text = velk::fuzz::asText(data, size);
  const auto session = velk::tools::parseCurrentSession(text);
  if (!session) return 0;
  const std::string context = "file: " + velk::fuzz::excerpt(text);
  FUZZ_CHECK(session->startTimestamp > 0 && std::isfinite(session->startTimestamp), context);
  FUZZ_CHECK(std::isfinite(velk::tools::elapsedSeconds(*session)), context);
  // What the live-session rule does with the start: format it to compare
  // with the range.
  (void)velk::time::formatTimestamp(velk::platform::instantFromUnixSeconds(session->startTimestamp));
  // White space around a JSON text changes nothing.
  const auto padded = velk::tools::parseCurrentSession(" \n" + std::string(text) + "\t\r\n");
  FUZZ_CHECK(padded && padded->appName == session->appName && padded->streamType == session->streamType &&
                 padded->startTimestamp == session->startTimestamp,
             context);
  return 0;
}
