// The stand-alone report: every answer that `velk-mcp report` gathered for
// one range, laid out as one page.
import { h } from "./dom.js";
import * as fmt from "./format.js";
import { renderers, totalsList } from "./renderers.js";

const INPUT_TOOLS = ["get_typing_intensity", "get_input_event_counts"];

// The cards in page order; each names the tool whose answer it draws.
const LAYOUT = [
  "get_daily_trend",
  "get_top_apps",
  "get_top_categories",
  "get_heatmap",
  "compare_periods",
  "get_time_of_day_split",
  "get_hourly_distribution",
  "get_session_buckets",
  "get_longest_sessions",
  "get_focus_blocks",
  "get_category_trend",
];

export function drawReport(root, report) {
  const tools = report.tools || {};
  const errors = report.errors || {};
  const range = report.range || {};
  document.title = `Screen time, ${fmt.rangeTitle(range)}`;

  const totals = tools.get_range_totals;
  const head = h("header", { class: "page-head" },
    h("h1", {}, "Screen time ", h("span", { class: "range", text: fmt.rangeTitle(range) })),
    h("p", { class: "sub", text: `From ${fmt.dateTime(range.start)} up to ${fmt.dateTime(range.end)}` }),
    totals ? totalsList(totals.total_seconds, totals.by_stream) : null);

  const main = h("main", { class: "cards" });
  for (const tool of LAYOUT) {
    if (tools[tool]) {
      main.append(renderers[tool](tools[tool], tool === "get_daily_trend" ? { byStream: report.daily_by_stream } : {}));
    } else if (errors[tool]) {
      main.append(problem(tool, errors[tool]));
    }
  }
  main.append(...inputSection(tools, errors));

  const other = Object.keys(errors).filter((t) => !LAYOUT.includes(t) && !INPUT_TOOLS.includes(t));
  const foot = h("footer", { class: "page-foot" },
    other.map((t) => h("p", { class: "problem", text: `${t}: ${errors[t]}` })),
    h("p", { text: `Made by velk-mcp ${report.generated_at ? `on ${fmt.dateTime(report.generated_at)}` : ""} from the tracker's own records.` }));

  root.replaceChildren(head, main, foot);
}

// Typing and mouse use, or a short note when the input tracker recorded
// nothing (it is off unless the user turned it on).
function inputSection(tools, errors) {
  const present = INPUT_TOOLS.filter((t) => tools[t]);
  const hasData = (tools.get_typing_intensity?.points || []).length ||
    (tools.get_input_event_counts?.by_bundle?.keystrokes || []).length ||
    (tools.get_input_event_counts?.by_bundle?.mouse_events || []).length;
  if (!present.length || !hasData) {
    const missing = INPUT_TOOLS.some((t) => errors[t]);
    return [h("section", { class: "card wide note-card", "data-tool": "input" },
      h("h2", { text: "Keyboard and mouse" }),
      h("p", { class: "note", text: missing
        ? "No keyboard or mouse data: input tracking is not set up on this Mac (there is no input-tracking database)."
        : "No keyboard or mouse activity was recorded in this range." }))];
  }
  return present.map((t) => renderers[t](tools[t]));
}

function problem(tool, message) {
  return h("section", { class: "card problem-card", "data-tool": tool },
    h("h2", { text: tool }),
    h("p", { class: "problem", text: message }));
}
