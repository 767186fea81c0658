/*
 * Assembles one Markdown text in three parts: a fixed introduction, advice filtered by what is
 * offered, and a list of tools taken from the catalog. The caller's predicate decides on each tool
 * by name, and nothing is kept between calls, so a later call follows whatever the predicate says
 * by then. The advice spells its tool names out here while the list reads them from the catalog,
 * so a renamed tool has to be changed here by hand.
 */
#include "mcp/guide.h"

#include <initializer_list>
#include <vector>

#include "tools/catalog.h"

namespace velk::mcp {

namespace {

// A piece of advice and the tools it names; shown only when all are offered.
struct Advice {
  // One Markdown list item without its line feed, which toolGuide adds.
  const char* text;
  // Only a view: the array behind it lives as long as kAdvice because the entries are
  // brace-initialized in place at namespace scope. An Advice built elsewhere and copied out could
  // be left pointing at a dead array.
  std::initializer_list<const char*> tools;
};

// Goes out whatever is offered, so it names parameters and fields but no tool; advice that needs a
// tool belongs in kAdvice. It ends with one line feed, and each later section starts with another,
// which makes the blank line before its heading.
const char* const kIntroduction =
    "# Answering questions about computer use with velk\n"
    "\n"
    "These tools read what a person's tracker recorded about their computer use: "
    "sessions of apps (`app_usage`), web pages (`web_usage`) and media (`media_usage`), "
    "and, when the person turned it on, keyboard and mouse activity. "
    "They only read; nothing is ever changed.\n"
    "\n"
    "## Time and ranges\n"
    "- Every time is local to this computer. A session counts on the day and in the hour it started.\n"
    "- `since` takes a period word (`today`, `yesterday`, `this_week`, `last_week`, `this_month`, "
    "`last_month`, `this_year`, `last_year`, `all`), a count back from now (`7d`, `2w`, `1m`, `1y`), or a "
    "date `yyyy-MM-dd` (also `yyyy-MM-ddTHH:mm`). Weeks start on the first weekday of the person's locale.\n"
    "- A period word alone covers that period, up to the end of today at most: `yesterday` is the day "
    "yesterday, `last_week` the whole previous week, `this_week` this week so far.\n"
    "- `until` takes a date or a period word and excludes it: `until: today` ends at midnight this "
    "morning, `until: 2025-06-13` at the midnight starting 13 June. Without `until` a range ends with its "
    "period word, else at the end of today.\n"
    "- One day, say 12 June 2025: `since: 2025-06-12`, `until: 2025-06-13`. All time: `since: all`.\n"
    "- Every answer states the `range` it used (`start` included, `end` excluded): check it before "
    "reporting, and say which dates you mean.\n"
    "- When an answer carries a second text item, it lists input that was not understood and what was "
    "used instead: correct the call rather than report the wrong range.\n"
    "\n"
    "## Figures\n"
    "- Durations are seconds. Tell people hours and minutes (5400 s is 1 h 30 min).\n"
    "- Sessions recorded twice (by the tracker and by the system's history) are already counted once. "
    "Every total over a range that holds the present includes the session in progress, counted in its "
    "app, stream, category and day, only the part inside the range; tools that list or classify recorded "
    "sessions, and the hour and weekday distributions, leave it out and say so in a second text item. "
    "Do not adjust the figures yourself.\n"
    "- `app_name` is usually a bundle identifier (`com.tinyspeck.slackmacgap`); tools that take "
    "`app_name` also accept a loose name (`Slack`). Web sessions name the page instead.\n";

// An entry is shown whole or not at all, so every tool named in the text must stand in its list
// too. With `get_heatmap` off, the whole "When" line goes, while its other tools can still appear
// under "All tools". The entries keep this order in the guide.
const Advice kAdvice[] = {
    {"- How much time, and where: `get_today`, `get_range_totals`, `get_top_apps`, `get_top_categories`.",
     {"get_today", "get_range_totals", "get_top_apps", "get_top_categories"}},
    {"- One app: `get_app_detail` (totals, days, hours, longest sessions, category).", {"get_app_detail"}},
    {"- When: `get_hourly_distribution`, `get_daily_trend`, `get_heatmap`, `get_typical_day`, "
     "`get_first_last_use`, `get_time_of_day_split`.",
     {"get_hourly_distribution", "get_daily_trend", "get_heatmap", "get_typical_day", "get_first_last_use",
      "get_time_of_day_split"}},
    {"- Focus and distraction: `get_focus_blocks`, `get_context_switches`, `get_session_buckets`, "
     "`get_pickup_count`, `get_app_transitions`.",
     {"get_focus_blocks", "get_context_switches", "get_session_buckets", "get_pickup_count",
      "get_app_transitions"}},
    {"- Change over time: `compare_periods` (with `current_since: this_week` it compares with the same days "
     "of last week), `get_new_apps`, `get_abandoned_apps`, `get_usage_streaks`.",
     {"compare_periods", "get_new_apps", "get_abandoned_apps", "get_usage_streaks"}},
    {"- Typing and the mouse: `get_typing_intensity`, `get_top_typed_keys`, `get_input_event_counts`, "
     "`get_cursor_heatmap`, `get_top_typed_words`. They fail with a clear message when keyboard and mouse "
     "recording is off.",
     {"get_typing_intensity", "get_top_typed_keys", "get_input_event_counts", "get_cursor_heatmap",
      "get_top_typed_words"}},
    {"- `raw_query` is the last resort, for what no tool answers. Call `get_schema` first. Raw SQL sees "
     "every stored row, so sessions recorded twice count twice: add the condition in `get_schema`'s "
     "`counting_sessions_once` to the WHERE part to count each once, as the tools do. One read-only "
     "statement, no semicolons. Data the user switched off is marked `switched_off` in `get_schema` and "
     "stays closed to raw SQL.",
     {"raw_query", "get_schema"}},
};

}  // namespace

// `offered` must hold a callable: an empty std::function throws when called. When it refuses every
// tool, the result is the introduction alone.
std::string toolGuide(const ToolOffered& offered) {
  std::string guide = kIntroduction;
  std::string advice;
  for (const Advice& a : kAdvice) {
    bool all = true;
    // Once one tool is missing, the rest of the entry is not asked about.
    for (const char* tool : a.tools) all = all && offered(tool);
    if (all) advice += std::string(a.text) + "\n";
  }
  // The heading depends on the lines that survived, so a guide without advice shows no empty
  // section.
  if (!advice.empty()) guide += "\n## Which tool\n" + advice;

  // Every offered tool by the kind of question it answers, from the catalog.
  std::string list;
  // This order is the order of the list. A group added to the enum must be added here as well, or
  // its tools stay out of the guide.
  for (tools::ToolGroup group : {tools::ToolGroup::Totals, tools::ToolGroup::Patterns, tools::ToolGroup::Sessions,
                                 tools::ToolGroup::Comparison, tools::ToolGroup::Input, tools::ToolGroup::Data}) {
    std::string names;
    // The whole catalog is scanned for each group, so the tools of a group keep their catalog
    // order.
    for (const tools::ToolSpec& spec : tools::toolSpecs()) {
      // Each name brings its own leading space, which gives "- Heading: `a` `b`" with nothing to
      // trim.
      if (spec.group == group && offered(spec.name)) names += " `" + spec.name + "`";
    }
    if (!names.empty()) list += std::string("- ") + tools::groupHeading(group) + ":" + names + "\n";
  }
  if (!list.empty()) guide += "\n## All tools\n" + list;
  return guide;
}

}  // namespace velk::mcp
