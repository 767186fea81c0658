// The chart kinds the dashboard draws, on Chart.js: vertical or horizontal
// bars (optionally stacked, optionally with a dashed reference line) and the
// weekday-by-hour grid. Colours come from the page's CSS custom properties,
// so a theme change is a redraw.
import { Chart, BarController, BarElement, CategoryScale, LinearScale, Tooltip } from "chart.js";
import { MatrixController, MatrixElement } from "chartjs-chart-matrix";
import { compactCount, duration } from "./format.js";

Chart.register(BarController, BarElement, CategoryScale, LinearScale, Tooltip, MatrixController, MatrixElement);

const live = new Set();

function css(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

export function palette() {
  return Array.from({ length: 8 }, (_, i) => css(`--series-${i + 1}`));
}

export function colors() {
  return {
    text: css("--text-muted"),
    grid: css("--grid"),
    accent: css("--accent"),
    card: css("--card"),
    positive: css("--positive"),
    negative: css("--negative"),
    heatLow: css("--heat-low"),
    heatHigh: css("--heat-high"),
    tooltipBg: css("--tooltip-bg"),
    tooltipText: css("--tooltip-text"),
    font: css("--font") || "system-ui, sans-serif",
  };
}

export function destroyAll() {
  for (const chart of live) chart.destroy();
  live.clear();
}

// Tick steps that read well as durations, in seconds.
const STEPS = [60, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 432000, 864000];

function durationStep(max) {
  for (const step of STEPS) if (max / step <= 5) return step;
  return Math.ceil(max / 5 / 86400) * 86400;
}

// A duration axis from lo to hi (lo <= 0 <= hi) whose ticks fall on whole
// steps, zero among them.
function durationAxis(lo, hi, c) {
  const step = hi - lo > 0 ? durationStep(hi - lo) : undefined;
  return {
    beginAtZero: true,
    min: step ? Math.floor(lo / step) * step : undefined,
    max: step ? Math.ceil(hi / step) * step : undefined,
    ticks: {
      color: c.text,
      maxRotation: 0,
      stepSize: step,
      callback: (v) => duration(v),
    },
    grid: { color: c.grid },
    border: { display: false },
  };
}

function countAxis(c) {
  return {
    beginAtZero: true,
    ticks: { color: c.text, precision: 0, maxRotation: 0, callback: (v) => compactCount(v) },
    grid: { color: c.grid },
    border: { display: false },
  };
}

function categoryAxis(c, extra = {}) {
  return {
    ticks: { color: c.text, autoSkip: true, maxRotation: 0, ...extra },
    grid: { display: false },
    border: { color: c.grid },
  };
}

function tooltipOptions(c, lines) {
  return {
    backgroundColor: c.tooltipBg,
    titleColor: c.tooltipText,
    bodyColor: c.tooltipText,
    footerColor: c.tooltipText,
    borderWidth: 0,
    padding: 8,
    displayColors: true,
    callbacks: lines,
  };
}

// A dashed horizontal line at a value (an average), labelled at its right end.
const referenceLine = {
  id: "velkReferenceLine",
  afterDatasetsDraw(chart, _args, opts) {
    if (!opts || opts.value === undefined || opts.value === null) return;
    const y = chart.scales.y.getPixelForValue(opts.value);
    const { left, right } = chart.chartArea;
    const ctx = chart.ctx;
    ctx.save();
    ctx.strokeStyle = opts.color;
    ctx.lineWidth = 1.5;
    ctx.setLineDash([5, 4]);
    ctx.beginPath();
    ctx.moveTo(left, y);
    ctx.lineTo(right, y);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.font = `600 11px ${opts.font}`;
    ctx.textAlign = "right";
    ctx.textBaseline = "bottom";
    // The label sits on a patch of the card's colour, readable over bars.
    const width = ctx.measureText(opts.label).width;
    ctx.fillStyle = opts.background;
    ctx.fillRect(right - width - 6, y - 17, width + 6, 14);
    ctx.fillStyle = opts.color;
    ctx.fillText(opts.label, right - 2, y - 4);
    ctx.restore();
  },
};

function mount(parent, config, label) {
  const canvas = document.createElement("canvas");
  canvas.setAttribute("role", "img");
  canvas.setAttribute("aria-label", label);
  parent.appendChild(canvas);
  const chart = new Chart(canvas, config);
  live.add(chart);
  return chart;
}

// Bars. plan: {labels, datasets: [{label, data, color}], horizontal,
// stacked, unit: "duration" | "count", line: {value, label}, tooltip:
// {title(i), label(datasetIndex, i), footer(i)}}.
export function bars(parent, plan, label) {
  const c = colors();
  const horizontal = !!plan.horizontal;
  const unit = plan.unit || "duration";
  // The extent of the bars as drawn (stacked bars reach their sum), to
  // choose the axis steps.
  const extent = (sign) => plan.labels.map((_, i) => plan.datasets.reduce((acc, d) => {
    const v = Number(d.data[i]) || 0;
    if (Math.sign(v) !== sign) return acc;
    return plan.stacked ? acc + v : (sign > 0 ? Math.max(acc, v) : Math.min(acc, v));
  }, 0));
  const hi = Math.max(0, ...extent(1), plan.line ? plan.line.value : 0);
  const lo = Math.min(0, ...extent(-1));
  const valueAxis = unit === "duration" ? durationAxis(lo, hi, c) : countAxis(c);
  valueAxis.stacked = !!plan.stacked;
  const labelAxis = categoryAxis(c, horizontal ? { autoSkip: false } : {});
  labelAxis.stacked = !!plan.stacked;
  const config = {
    type: "bar",
    data: {
      labels: plan.labels,
      datasets: plan.datasets.map((d) => ({
        label: d.label,
        data: d.data,
        backgroundColor: d.colors || d.color,
        hoverBackgroundColor: d.colors || d.color,
        borderRadius: plan.stacked ? 0 : 3,
        maxBarThickness: horizontal ? 22 : 48,
        categoryPercentage: plan.dense ? 1 : 0.8,
        barPercentage: plan.dense ? 1 : 0.9,
      })),
    },
    options: {
      indexAxis: horizontal ? "y" : "x",
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      interaction: { mode: "index", intersect: false },
      font: { family: c.font },
      scales: horizontal ? { x: valueAxis, y: labelAxis } : { x: labelAxis, y: valueAxis },
      plugins: {
        legend: { display: false },
        tooltip: tooltipOptions(c, {
          title: (items) => (items.length ? plan.tooltip.title(items[0].dataIndex) : ""),
          label: (item) => plan.tooltip.label(item.datasetIndex, item.dataIndex),
          footer: (items) => (items.length && plan.tooltip.footer ? plan.tooltip.footer(items[0].dataIndex) : ""),
        }),
        velkReferenceLine: plan.line ? { ...plan.line, color: c.accent, background: c.card, font: c.font } : undefined,
      },
    },
    plugins: [referenceLine],
  };
  return mount(parent, config, label);
}

// The weekday-by-hour grid. plan: {rows: [labels, top to bottom], cells:
// [{x: hour, y: row index, v}], tooltip(cell) -> [lines]}.
export function grid(parent, plan, label) {
  const c = colors();
  const max = Math.max(0, ...plan.cells.map((cell) => cell.v));
  const config = {
    type: "matrix",
    data: {
      datasets: [{
        label: "Screen time",
        data: plan.cells,
        backgroundColor: (ctx) => {
          const cell = ctx.dataset.data[ctx.dataIndex];
          return mix(c.heatLow, c.heatHigh, max > 0 && cell ? Math.sqrt(cell.v / max) : 0);
        },
        borderWidth: 0,
        width: ({ chart }) => Math.max(1, (chart.chartArea || {}).width / 24 - 2),
        height: ({ chart }) => Math.max(1, (chart.chartArea || {}).height / plan.rows.length - 2),
      }],
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      font: { family: c.font },
      scales: {
        x: {
          type: "linear", min: -0.5, max: 23.5, offset: false,
          afterBuildTicks: (scale) => { scale.ticks = [0, 3, 6, 9, 12, 15, 18, 21].map((value) => ({ value })); },
          ticks: { color: c.text, autoSkip: false, maxRotation: 0, callback: (v) => String(v).padStart(2, "0") },
          grid: { display: false }, border: { display: false },
        },
        y: {
          type: "linear", min: -0.5, max: plan.rows.length - 0.5, reverse: true, offset: false,
          afterBuildTicks: (scale) => { scale.ticks = plan.rows.map((_, value) => ({ value })); },
          ticks: { color: c.text, autoSkip: false, callback: (v) => plan.rows[v] ?? "" },
          grid: { display: false }, border: { display: false },
        },
      },
      plugins: {
        legend: { display: false },
        tooltip: tooltipOptions(c, {
          title: () => "",
          label: (item) => plan.tooltip(item.raw),
        }),
      },
    },
  };
  const chart = mount(parent, config, label);
  return chart;
}

// Linear mix of two CSS colours given as #rrggbb.
function mix(a, b, t) {
  const pa = hex(a);
  const pb = hex(b);
  if (!pa || !pb) return b;
  const v = pa.map((x, i) => Math.round(x + (pb[i] - x) * t));
  return `rgb(${v[0]}, ${v[1]}, ${v[2]})`;
}

function hex(color) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color);
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : null;
}
