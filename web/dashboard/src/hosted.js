// The chat view: the page inside an MCP host (the MCP Apps extension). The
// host hands over the tool's arguments and its result; the page draws that
// answer with the same renderer as the report, and can ask the host to run
// the tool again over another range.
import { App, applyDocumentTheme } from "@modelcontextprotocol/ext-apps";
import { destroyAll } from "./charts.js";
import { h } from "./dom.js";
import * as fmt from "./format.js";
import { renderers } from "./renderers.js";

// The ranges a reader can switch to, as the tools' own specifiers.
const RANGES = [
  { since: "7d", label: "7 days", previous: "14d" },
  { since: "30d", label: "30 days", previous: "60d" },
  { since: "this_week", label: "This week" },
  { since: "this_month", label: "This month" },
];

// Tools whose answer does not depend on a range argument.
const NO_RANGE = new Set(["get_today"]);

// The arguments that run `tool` again over `choice`, keeping the others.
// compare_periods needs an equally long previous range, which the tools can
// express only for counted ranges ("7d" against "14d").
export function rangeArguments(tool, args, choice) {
  const next = { ...(args || {}) };
  if (tool === "compare_periods") {
    delete next.current_until;
    delete next.previous_until;
    next.current_since = choice.since;
    next.previous_since = choice.previous;
  } else {
    delete next.until;
    next.since = choice.since;
  }
  return next;
}

function rangeChoices(tool) {
  if (NO_RANGE.has(tool)) return [];
  return tool === "compare_periods" ? RANGES.filter((r) => r.previous) : RANGES;
}

function currentSince(tool, args) {
  return tool === "compare_periods" ? args.current_since : args.since;
}

// The tool's answer in a CallToolResult: its structured content when the
// server sends one, else the JSON text of its first text item.
export function answerOf(result) {
  if (result && result.structuredContent && typeof result.structuredContent === "object") return result.structuredContent;
  const text = ((result && result.content) || []).find((c) => c.type === "text");
  if (!text) return null;
  try {
    return JSON.parse(text.text);
  } catch {
    return null;
  }
}

export async function startHosted(root, onRedraw) {
  const state = { tool: null, args: {}, result: null, busy: false, error: null };
  const app = new App({ name: "velk-dashboard", version: "1.0.0" }, {}, { autoResize: true });

  // The host says which tool the answer is from (toolInfo of its context);
  // an answer's keys are no safe guide, as several tools share a shape.
  const toolName = () => app.getHostContext()?.toolInfo?.tool?.name || null;

  function draw() {
    destroyAll();
    if (!state.result) {
      root.replaceChildren(h("p", { class: "waiting", text: "Waiting for the tool's answer…" }));
      return;
    }
    if (state.result.isError) {
      const text = ((state.result.content || []).find((c) => c.type === "text") || {}).text || "The tool failed.";
      root.replaceChildren(h("p", { class: "problem", role: "alert", text }));
      return;
    }
    const answer = answerOf(state.result);
    const tool = state.tool || toolName();
    const render = renderers[tool];
    if (!answer || !render) {
      root.replaceChildren(h("p", { class: "note", text: "This answer has no picture." }));
      return;
    }
    state.tool = tool;
    const nodes = [];
    const range = answer.range || answer.current_range;
    if (range) nodes.push(h("p", { class: "hosted-range", text: fmt.rangeTitle(range) }));
    const choices = rangeChoices(tool);
    if (choices.length) nodes.push(switcher(choices, currentSince(tool, state.args)));
    if (state.error) nodes.push(h("p", { class: "problem", role: "alert", text: state.error }));
    nodes.push(render(answer));
    root.replaceChildren(h("main", { class: "cards hosted", "aria-busy": String(state.busy) }, nodes));
    document.body.dataset.ready = "1";
  }

  function switcher(choices, since) {
    return h("div", { class: "switcher", role: "group", "aria-label": "Range" }, choices.map((choice) =>
      h("button", {
        type: "button",
        "data-since": choice.since,
        "aria-pressed": String(choice.since === since),
        disabled: state.busy,
        text: choice.label,
        onclick: () => switchRange(choice),
      })));
  }

  async function switchRange(choice) {
    const args = rangeArguments(state.tool, state.args, choice);
    state.busy = true;
    state.error = null;
    draw();
    try {
      const result = await app.callServerTool({ name: state.tool, arguments: args });
      state.args = args;
      state.result = result;
    } catch (e) {
      state.error = `Could not switch the range: ${e && e.message ? e.message : e}`;
    }
    state.busy = false;
    draw();
  }

  const applyContext = (ctx) => {
    if (!ctx || (!ctx.theme && !ctx.locale)) return;
    if (ctx.theme) applyDocumentTheme(ctx.theme);
    if (ctx.locale) fmt.setLocale(ctx.locale);
    draw();
  };

  app.ontoolinput = (params) => { state.args = params.arguments || {}; };
  app.ontoolresult = (result) => {
    state.result = result;
    state.error = null;
    draw();
  };
  app.onhostcontextchanged = applyContext;
  onRedraw(draw);
  draw();
  await app.connect();
  applyContext(app.getHostContext());
}
