/*
 * Holds the prompt table and turns a chosen prompt plus the client's values into message text.
 * findPrompt gives a pointer into the table, checkArguments then corrects spellings inside the
 * caller's map, and renderPrompt fills the template from that map, so the check has to run first
 * for the corrected spelling to reach the text. The table is built once and not changed
 * afterwards, which keeps those pointers valid while the program runs. matchingChoices draws
 * completions from the same choices that checkArguments accepts.
 */
#include "mcp/prompts.h"

#include "platform/text.h"

namespace velk::mcp {

namespace {

// The default goes into both the description and the field renderPrompt falls back on, so the two
// can't drift apart: sinceArgument("7d") ends its description with "Default 7d.". onlyChoices
// stays false, because the period may also be a date, which no list of choices could hold;
// checkArguments therefore lets any text through here.
PromptArgumentSpec sinceArgument(const char* defaultValue) {
  return PromptArgumentSpec{
      .name = "since",
      .title = "Since",
      .description = std::string("Where the period starts: today, yesterday, this_week, last_week, this_month, "
                                 "last_month, 7d, 30d or a date yyyy-MM-dd. Default ") +
                     defaultValue + ".",
      .required = false,
      .defaultValue = defaultValue,
      .completion = Completion::Choices,
      .choices = {"today", "yesterday", "this_week", "last_week", "this_month", "last_month", "this_year", "7d",
                  "14d", "30d", "90d", "all"},
  };
}

}  // namespace

// A placeholder must match the name of one of the prompt's own arguments exactly, or renderPrompt
// leaves it in the message as plain text. A tool that a message names also belongs in that entry's
// tools, since that list alone decides whether the prompt is offered.
const std::vector<PromptSpec>& promptSpecs() {
  // Static, so that the reference returned here and the pointers findPrompt hands out outlive the
  // call. In period_against_last the value becomes part of a range name: "month" turns
  // this_{period} into this_month, which is why that argument alone sets onlyChoices.
  static const std::vector<PromptSpec> prompts = {
      {
          .name = "weekly_review",
          .title = "Weekly review",
          .description = "This week so far: where the time went, the busiest days, and what changed against last week.",
          .arguments = {},
          .tools = {"get_range_totals", "get_top_apps", "get_top_categories", "get_daily_trend", "compare_periods"},
          .message =
              "Give me a review of my computer use this week so far. Call get_range_totals, get_top_apps "
              "(limit 10), get_top_categories and get_daily_trend, each with since this_week, and compare_periods "
              "with current_since this_week, which compares with the same days of last week. Tell me, in hours "
              "and minutes: the total, the apps and categories that took the most time, the busiest and the "
              "quietest day, and the biggest changes against last week.",
      },
      {
          .name = "focus_report",
          .title = "Focus report",
          .description = "How long I stayed on one thing, how often I switched, and what pulled me away.",
          .arguments = {sinceArgument("7d")},
          .tools = {"get_focus_blocks", "get_session_buckets", "get_context_switches", "get_pickup_count",
                    "get_app_transitions"},
          .message =
              "How well did I focus since {since}? Call get_focus_blocks, get_session_buckets, "
              "get_context_switches, get_pickup_count and get_app_transitions, each with since {since}. Report my "
              "focus blocks (how many, how long in total, the longest, in which apps), how fragmented my "
              "sessions were, the switches and quick pickups per day, and the switches that happen most. End "
              "with one or two concrete suggestions.",
      },
      {
          .name = "period_against_last",
          .title = "This period against the last",
          .description = "This week, month or year so far against the same part of the one before.",
          .arguments = {{
              .name = "period",
              .title = "Period",
              .description = "week, month or year. Default week.",
              .required = false,
              .defaultValue = "week",
              .completion = Completion::Choices,
              .choices = {"week", "month", "year"},
              .onlyChoices = true,
          }},
          .tools = {"compare_periods", "get_range_totals", "get_new_apps", "get_abandoned_apps"},
          .message =
              "Compare my computer use this {period} so far with the same part of last {period}. Call "
              "compare_periods with current_since this_{period} (it chooses the matching part of last {period} "
              "itself) and get_range_totals with since this_{period}; then get_new_apps with since "
              "this_{period} and get_abandoned_apps with current_since this_{period}. Tell me both totals in "
              "hours and minutes, the apps that grew and shrank the most, and the apps that are new or that I "
              "stopped using.",
      },
      {
          .name = "app_in_depth",
          .title = "One app in depth",
          .description = "Everything about one app: totals, trend, usual hours and longest sessions.",
          .arguments = {{
                            .name = "app",
                            .title = "App",
                            .description = "The app: its bundle identifier or a loose name such as Slack.",
                            .required = true,
                            .defaultValue = "",
                            .completion = Completion::AppNames,
                            .choices = {},
                        },
                        sinceArgument("30d")},
          .tools = {"get_app_detail", "get_typical_day", "get_heatmap", "get_sessions"},
          .message =
              "Tell me about my use of the app \"{app}\" since {since}. Call get_app_detail with app_name "
              "\"{app}\" and since {since}; get_typical_day and get_heatmap with the same app_name and since for "
              "when I use it; and get_sessions with app_name \"{app}\" and since 7d for my recent sessions. Cover "
              "the total and the number of sessions, the daily trend, the hours I usually use it, the longest "
              "sessions and its category, in hours and minutes.",
      },
      {
          .name = "typing_and_mouse",
          .title = "Typing and mouse habits",
          .description = "When I type, the keys I press most, and where keyboard and mouse activity goes.",
          .arguments = {sinceArgument("7d")},
          .tools = {"get_typing_intensity", "get_top_typed_keys", "get_input_event_counts", "get_cursor_heatmap",
                    "get_top_typed_words"},
          .message =
              "What are my typing and mouse habits since {since}? Call get_typing_intensity (granularity hour), "
              "get_top_typed_keys, get_input_event_counts and get_cursor_heatmap, each with since {since}; "
              "get_top_typed_words shows something only when recording the letters typed is on. Describe when I "
              "type the most, the keys and shortcuts I press most, which apps get the most keyboard and mouse "
              "activity, and where on the screen the pointer spends its time. If the tools say that keyboard "
              "and mouse recording is off, tell me so and stop.",
      },
  };
  return prompts;
}

// The match is exact, case included, and an unknown name gives null. The pointer leads into the
// static table, so the caller must not free it.
const PromptSpec* findPrompt(const std::string& name) {
  for (const PromptSpec& p : promptSpecs()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// renderPrompt relies on the null for an unknown name to tell ordinary braces from a placeholder.
// The pointer is valid for as long as `prompt` is.
const PromptArgumentSpec* findArgument(const PromptSpec& prompt, const std::string& name) {
  for (const PromptArgumentSpec& a : prompt.arguments) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// Values whose names the template doesn't use are ignored. With no period given, "this_{period}"
// becomes "this_week".
std::string renderPrompt(const PromptSpec& prompt, const std::map<std::string, std::string>& arguments) {
  // One pass over the template, so that a value holding "{since}" stays as given.
  std::string text;
  const std::string& t = prompt.message;
  // The loop header has no increment: each turn moves on either by one copied character or past a
  // whole placeholder.
  for (size_t i = 0; i < t.size();) {
    // npos covers both a character that is no opening brace and a brace that is never closed;
    // either way the character is copied as it stands.
    const size_t close = t[i] == '{' ? t.find('}', i) : std::string::npos;
    // For "{since}" starting at 10 the closing brace is at 16, so the name is the 5 characters
    // from 11.
    const PromptArgumentSpec* a = close == std::string::npos ? nullptr : findArgument(prompt, t.substr(i + 1, close - i - 1));
    // Only one character is consumed when the name is unknown, so a placeholder further inside is
    // still found: in "{x{since}" the first brace and the x are copied, then {since} is replaced.
    if (a == nullptr) {
      text += t[i++];
      continue;
    }
    auto given = arguments.find(a->name);
    // An empty value counts as not given, the same rule as in checkArguments.
    text += given != arguments.end() && !given->second.empty() ? given->second : a->defaultValue;
    i = close + 1;
  }
  return text;
}

// Stops at the first wrong value. Values accepted before it have by then been respelled in the
// caller's map, and names the prompt doesn't have are not looked at.
std::optional<std::string> checkArguments(const PromptSpec& prompt, std::map<std::string, std::string>& arguments) {
  for (const PromptArgumentSpec& a : prompt.arguments) {
    if (!a.onlyChoices) continue;
    auto given = arguments.find(a.name);
    // Nothing to check: renderPrompt will put the default in place of an absent or empty value.
    if (given == arguments.end() || given->second.empty()) continue;
    const std::string lowered = platform::toLower(given->second);
    bool known = false;
    for (const std::string& choice : a.choices) {
      if (platform::toLower(choice) == lowered) {
        // The table's spelling replaces the client's, so "WEEK" ends up as this_week in the
        // message and not as this_WEEK.
        given->second = choice;
        known = true;
        break;
      }
    }
    if (known) continue;
    std::string accepted;
    // The separator is empty only before the first choice, which gives "week, month, year".
    for (const std::string& choice : a.choices) accepted += (accepted.empty() ? "" : ", ") + choice;
    return a.name + ": \"" + given->second + "\" is not one of " + accepted;
  }
  return std::nullopt;
}

// Nothing typed yet is an empty prefix, which every choice begins with, so the whole list comes
// back.
std::vector<std::string> matchingChoices(const PromptArgumentSpec& argument, const std::string& typed) {
  const std::string prefix = platform::toLower(typed);
  std::vector<std::string> out;
  for (const std::string& choice : argument.choices) {
    // rfind from position 0 can match only at the very start, which makes it a prefix test. For a
    // since argument "This_" gives this_week, this_month and this_year.
    if (platform::toLower(choice).rfind(prefix, 0) == 0) out.push_back(choice);
  }
  return out;
}

}  // namespace velk::mcp
