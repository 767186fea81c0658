// Entry: a report when the page carries its answers (written by `velk-mcp
// report`), the chat view when it runs inside an MCP host, else a hint.
import { destroyAll } from "./charts.js";
import { h } from "./dom.js";
import { startHosted } from "./hosted.js";
import { drawReport } from "./report.js";

const root = document.getElementById("app");
let redraw = () => {};

function readReport() {
  const el = document.getElementById("velk-report");
  try {
    return el ? JSON.parse(el.textContent) : null;
  } catch {
    return { error: "The report's data block is damaged." };
  }
}

const report = readReport();
if (report && report.error) {
  root.replaceChildren(h("p", { class: "problem", role: "alert", text: report.error }));
} else if (report) {
  redraw = () => {
    destroyAll();
    drawReport(root, report);
    document.body.dataset.ready = "1";
  };
  redraw();
} else if (window.parent !== window) {
  startHosted(root, (draw) => {
    redraw = draw;
  }).catch((e) => {
    root.replaceChildren(h("p", { class: "problem", role: "alert", text: `Could not reach the host: ${e && e.message ? e.message : e}` }));
  });
} else {
  root.replaceChildren(h("p", { class: "note", text: "This page shows a velk-mcp report. Write one with: velk-mcp report --open" }));
  document.body.dataset.ready = "1";
}

// Colours live in CSS; a change of the system theme redraws the charts.
window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => redraw());
