// One renderer per answer shape: each takes a tool's JSON answer exactly as
// the tool returned it and gives back a card with the chart and its table.
// The report and the chat view both draw through this table, so a figure is
// only ever read from the answer, never worked out again here.
import { bars, grid, palette, colors } from "./charts.js";
import { card, h, legend } from "./dom.js";
import * as fmt from "./format.js";

const num = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const seconds = (v) => ({ text: fmt.duration(v), value: num(v), title: fmt.exactDuration(v) });
const counted = (v) => ({ text: fmt.count(v), value: num(v) });

// The frame every renderer shares: the card, then either a notice that the
// answer holds nothing or the drawing. `head` adds what the card shows even
// when empty (a headline total); an empty `note` falls back to the usual one.
function framed({ tool, title, options, rows, note, head }, draw) {
  const c = card(tool, title, options);
  if (head) head(c);
  const list = rows || [];
  if (!list.length) c.empty(note || "No use recorded in this range.");
  else draw(c, list);
  return c.el;
}

// Every day of the answer's range, so a day without use still gets its
// (empty) bar, plus any day a row names outside the range; an answer without
// a range draws only the days it has.
function daysOf(range, rows) {
  const days = fmt.daysOfRange(range) || [];
  for (const r of rows) if (!days.includes(r.day)) days.push(r.day);
  return days;
}

function timeTooltip(label, secs, sessions) {
  const parts = [`${label}: ${fmt.exactDuration(secs)}`];
  if (sessions !== undefined) parts.push(`${fmt.count(sessions)} sessions`);
  return parts.join(" · ");
}

// Horizontal bars of named rows (apps, categories, sites).
function rankedBars(c, rows, { name, nameLabel, extra }) {
  const labels = rows.map((r) => name(r));
  const color = palette()[0];
  bars(c.chart, {
    labels,
    horizontal: true,
    datasets: [{ label: "Time", data: rows.map((r) => num(r.total_seconds)), color }],
    tooltip: {
      title: (i) => nameLabel(rows[i]),
      label: (_d, i) => timeTooltip("Time", rows[i].total_seconds, rows[i].session_count),
      footer: (i) => (extra ? extra(rows[i]) : ""),
    },
  }, `Bar chart: ${labels.slice(0, 3).join(", ")}${labels.length > 3 ? " and others" : ""}`);
  c.chart.style.height = `${Math.max(120, rows.length * 28 + 40)}px`;
}

function topApps(answer, { title = "Top apps", tool = "get_top_apps" } = {}) {
  const subtitle = answer.stream_type ? fmt.streamName(answer.stream_type) : "All streams";
  return framed({ tool, title, options: { subtitle }, rows: answer.apps }, appRows);
}

// Ranked apps as bars and as a table (the top apps, and today's).
function appRows(c, rows) {
  rankedBars(c, rows, { name: (r) => fmt.appName(r.app_name), nameLabel: (r) => r.app_name });
  c.table(["App", "Time", "Sessions"], rows.map((r) => [
    { text: fmt.appName(r.app_name), title: r.app_name }, seconds(r.total_seconds), counted(r.session_count)]));
}

function topCategories(answer) {
  return framed({ tool: "get_top_categories", title: "Top categories", rows: answer.categories, note: answer.note }, (c, rows) => {
    rankedBars(c, rows, { name: (r) => r.category, nameLabel: (r) => r.category, extra: (r) => `${fmt.count(r.app_count)} apps` });
    c.table(["Category", "Time", "Sessions", "Apps"], rows.map((r) => [
      r.category, seconds(r.total_seconds), counted(r.session_count), counted(r.app_count)]));
  });
}

// Daily totals, stacked by stream type when the per-stream answers are at
// hand, with the average of the days that have use as a dashed line.
function dailyTrend(answer, { byStream } = {}) {
  const options = { wide: true, height: 260 };
  return framed({ tool: "get_daily_trend", title: "Daily screen time", options, rows: answer.days }, (c, rows) => {
    const byDay = new Map(rows.map((r) => [r.day, r]));
    const days = daysOf(answer.range, rows);
    const average = rows.reduce((s, r) => s + num(r.total_seconds), 0) / rows.length;
    const pal = palette();
    const streams = (byStream || []).filter((s) => s.answer && Array.isArray(s.answer.days));
    const datasets = streams.length
      ? streams.map((s, k) => {
        const perDay = new Map(s.answer.days.map((d) => [d.day, num(d.total_seconds)]));
        return { label: fmt.streamName(s.stream_type), data: days.map((d) => perDay.get(d) || 0), color: pal[k % pal.length] };
      })
      : [{ label: "Screen time", data: days.map((d) => num(byDay.get(d)?.total_seconds)), color: pal[0] }];
    bars(c.chart, {
      labels: days.map((d) => fmt.shortDay(d)),
      stacked: datasets.length > 1,
      datasets,
      line: { value: average, label: `avg ${fmt.duration(average)}` },
      tooltip: {
        title: (i) => fmt.day(days[i]),
        label: (k, i) => `${datasets[k].label}: ${fmt.exactDuration(datasets[k].data[i])}`,
        footer: (i) => {
          const r = byDay.get(days[i]);
          return r ? timeTooltip("Total", r.total_seconds, r.session_count) : "No use";
        },
      },
    }, `Bar chart of screen time per day, ${fmt.rangeTitle(answer.range)}`);
    c.after.append(legend([
      ...datasets.map((d) => ({ label: d.label, color: d.color })),
      { label: `Average of days with use: ${fmt.duration(average)}`, color: colors().accent, line: true },
    ]));
    const streamColumns = streams.length ? datasets.map((d) => d.label) : [];
    c.table(["Day", "Total", "Sessions", ...streamColumns], rows.map((r) => {
      const i = days.indexOf(r.day);
      return [fmt.day(r.day), seconds(r.total_seconds), counted(r.session_count), ...datasets.slice(0, streamColumns.length).map((d) => seconds(d.data[i]))];
    }));
  });
}

function categoryTrend(answer) {
  const options = { wide: true, height: 260 };
  return framed({ tool: "get_category_trend", title: "Categories per day", options, rows: answer.rows, note: answer.note }, (c, rows) => {
    const days = daysOf(answer.range, rows);
    const categories = [...new Set(rows.map((r) => r.category))];
    const pal = palette();
    const cell = new Map(rows.map((r) => [`${r.day}\u0000${r.category}`, r]));
    const datasets = categories.map((cat, k) => ({
      label: cat,
      data: days.map((d) => num(cell.get(`${d}\u0000${cat}`)?.total_seconds)),
      color: pal[k % pal.length],
    }));
    bars(c.chart, {
      labels: days.map((d) => fmt.shortDay(d)),
      stacked: true,
      datasets,
      tooltip: {
        title: (i) => fmt.day(days[i]),
        label: (k, i) => {
          const r = cell.get(`${days[i]}\u0000${categories[k]}`);
          return r ? timeTooltip(categories[k], r.total_seconds, r.session_count) : `${categories[k]}: none`;
        },
      },
    }, "Stacked bar chart of time per category and day");
    c.after.append(legend(datasets.map((d) => ({ label: d.label, color: d.color }))));
    c.table(["Day", "Category", "Time", "Sessions"], rows.map((r) => [fmt.day(r.day), r.category, seconds(r.total_seconds), counted(r.session_count)]));
  });
}

function heatmap(answer) {
  const options = { wide: true, height: 250, subtitle: "When in the week the time goes" };
  return framed({ tool: "get_heatmap", title: "Week by hour", options, rows: answer.cells }, (c, rows) => {
    const { names, order } = fmt.weekdays();
    const rowOf = new Map(order.map((weekday, i) => [weekday, i]));
    const cells = rows.map((r) => ({ x: r.hour, y: rowOf.get(r.weekday), v: num(r.total_seconds), row: r }));
    grid(c.chart, {
      rows: order.map((w) => names[w]),
      cells,
      tooltip: (cellData) => {
        const r = cellData.row;
        return `${names[r.weekday]} ${fmt.hourLabel(r.hour)}: ${fmt.exactDuration(r.total_seconds)} · ${fmt.count(r.session_count)} sessions`;
      },
    }, "Grid of screen time by weekday and hour");
    const at = new Map(rows.map((r) => [`${r.weekday}:${r.hour}`, r]));
    c.table(["Weekday", ...Array.from({ length: 24 }, (_, hr) => fmt.hourLabel(hr))], order.map((w) => [
      names[w], ...Array.from({ length: 24 }, (_, hr) => {
        const r = at.get(`${w}:${hr}`);
        return r ? seconds(r.total_seconds) : "–";
      })]));
  });
}

function hourly(answer) {
  return framed({ tool: "get_hourly_distribution", title: "By hour of day", rows: answer.hours }, (c, rows) => {
    const at = new Map(rows.map((r) => [r.hour, r]));
    const hours = Array.from({ length: 24 }, (_, hr) => hr);
    bars(c.chart, {
      labels: hours.map((hr) => String(hr).padStart(2, "0")),
      datasets: [{ label: "Time", data: hours.map((hr) => num(at.get(hr)?.total_seconds)), color: palette()[0] }],
      tooltip: {
        title: (i) => fmt.hourLabel(hours[i]),
        label: (_k, i) => { const r = at.get(hours[i]); return r ? timeTooltip("Time", r.total_seconds, r.session_count) : "No use"; },
      },
    }, "Bar chart of screen time by hour of day");
    c.table(["Hour", "Time", "Sessions"], rows.map((r) => [fmt.hourLabel(r.hour), seconds(r.total_seconds), counted(r.session_count)]));
  });
}

function timeOfDay(answer) {
  const ranges = answer.period_ranges || {};
  return framed({ tool: "get_time_of_day_split", title: "Time of day", rows: answer.periods }, (c, rows) => {
    rankedBars(c, rows, {
      name: (r) => fmt.periodName(r.period),
      nameLabel: (r) => `${fmt.periodName(r.period)} (${ranges[r.period] || ""})`,
  });
  c.table(["Period", "Hours", "Time", "Sessions"], rows.map((r) => [fmt.periodName(r.period), ranges[r.period] || "", seconds(r.total_seconds), counted(r.session_count)]));
  });
}

function sessionBuckets(answer) {
  const options = { subtitle: "Number of sessions by length" };
  return framed({ tool: "get_session_buckets", title: "Session lengths", options, rows: answer.buckets, note: "No sessions in this range." }, (c, rows) => {
    bars(c.chart, {
      labels: rows.map((r) => r.bucket),
      unit: "count",
      datasets: [{ label: "Sessions", data: rows.map((r) => num(r.session_count)), color: palette()[1] }],
      tooltip: {
        title: (i) => rows[i].bucket,
        label: (_k, i) => `${fmt.count(rows[i].session_count)} sessions · ${fmt.exactDuration(rows[i].total_seconds)}`,
      },
    }, "Bar chart of sessions by length");
    c.table(["Length", "Sessions", "Time"], rows.map((r) => [r.bucket, counted(r.session_count), seconds(r.total_seconds)]));
  });
}

function longestSessions(answer) {
  return framed({ tool: "get_longest_sessions", title: "Longest sessions", rows: answer.sessions, note: "No sessions in this range." }, (c, rows) => {
    rankedBars(c, rows.map((r) => ({ ...r, total_seconds: r.duration_seconds })), {
      name: (r) => `${fmt.appName(r.app_name)} · ${fmt.shortDay(r.start_time)}`,
      nameLabel: (r) => `${r.app_name}, ${fmt.dateTime(r.start_time)}`,
      extra: (r) => fmt.streamName(r.stream_type),
  });
  c.table(["App", "Started", "Length", "Stream"], rows.map((r) => [
    { text: fmt.appName(r.app_name), title: r.app_name }, fmt.dateTime(r.start_time), seconds(r.duration_seconds), fmt.streamName(r.stream_type)]));
  });
}

function focusBlocks(answer) {
  const min = num(answer.min_duration_seconds);
  const options = { subtitle: `Sessions of ${fmt.duration(min)} or more, per day`, wide: true };
  const note = `No session of ${fmt.duration(min)} or more in this range.`;
  return framed({ tool: "get_focus_blocks", title: "Focus blocks", options, rows: answer.by_day, note }, (c, rows) => {
    const at = new Map(rows.map((r) => [r.day, r]));
    const days = daysOf(answer.range, rows);
    bars(c.chart, {
      labels: days.map((d) => fmt.shortDay(d)),
      datasets: [{ label: "Focus time", data: days.map((d) => num(at.get(d)?.total_focus_seconds)), color: palette()[2] }],
      tooltip: {
        title: (i) => fmt.day(days[i]),
        label: (_k, i) => {
          const r = at.get(days[i]);
          return r ? `${fmt.exactDuration(r.total_focus_seconds)} in ${fmt.count(r.focus_block_count)} blocks` : "No focus block";
        },
      },
    }, "Bar chart of focus time per day");
    c.table(["Day", "Blocks", "Focus time"], rows.map((r) => [fmt.day(r.day), counted(r.focus_block_count), seconds(r.total_focus_seconds)]));
  });
}

function comparison(answer) {
  const cur = answer.current_total || {};
  const prev = answer.previous_total || {};
  const options = { subtitle: `${fmt.rangeTitle(answer.current_range)} vs ${fmt.rangeTitle(answer.previous_range)}` };
  const head = (c) => c.el.querySelector("header").after(h("dl", { class: "pair" },
    h("div", {}, h("dt", { text: "This period" }), h("dd", { "data-value": num(cur.total_seconds), text: fmt.duration(cur.total_seconds) })),
    h("div", {}, h("dt", { text: "Previous period" }), h("dd", { "data-value": num(prev.total_seconds), text: fmt.duration(prev.total_seconds) }))));
  const note = "No app was used in either period.";
  return framed({ tool: "compare_periods", title: "Against the previous period", options, rows: answer.app_deltas, note, head }, (c, rows) => {
    const col = colors();
    bars(c.chart, {
      labels: rows.map((r) => fmt.appName(r.app_name)),
      horizontal: true,
      datasets: [{ label: "Change", data: rows.map((r) => num(r.delta_seconds)), colors: rows.map((r) => (num(r.delta_seconds) >= 0 ? col.positive : col.negative)) }],
      tooltip: {
        title: (i) => rows[i].app_name,
        label: (_k, i) => `${rows[i].delta_seconds >= 0 ? "+" : ""}${fmt.exactDuration(rows[i].delta_seconds)} (${fmt.percent(rows[i].percent_change)})`,
        footer: (i) => `${fmt.duration(rows[i].previous_seconds)} → ${fmt.duration(rows[i].current_seconds)}`,
      },
    }, "Bar chart of the change in time per app");
    c.chart.style.height = `${Math.max(120, rows.length * 28 + 40)}px`;
    c.after.append(legend([{ label: "More than before", color: col.positive }, { label: "Less than before", color: col.negative }]));
    c.table(["App", "Change", "Change %", "This period", "Previous"], rows.map((r) => [
      { text: fmt.appName(r.app_name), title: r.app_name }, seconds(r.delta_seconds),
      { text: fmt.percent(r.percent_change), value: r.percent_change ?? "" }, seconds(r.current_seconds), seconds(r.previous_seconds)]));
  });
}

function typingIntensity(answer) {
  const options = { subtitle: `Keystrokes per ${answer.granularity === "minute" ? "minute" : "hour"}`, wide: true };
  const note = "No keystrokes recorded in this range.";
  return framed({ tool: "get_typing_intensity", title: "Typing", options, rows: answer.points, note }, (c, rows) => {
    // Ticks name days (hours for minute buckets); tooltips the whole bucket.
    const tick = answer.granularity === "minute" ? (r) => fmt.dateTime(r.bucket) : (r) => fmt.shortDay(r.bucket);
    bars(c.chart, {
      labels: rows.map(tick),
      unit: "count",
      dense: true,
      datasets: [{ label: "Keystrokes", data: rows.map((r) => num(r.count)), color: palette()[3] }],
      tooltip: { title: (i) => fmt.dateTime(rows[i].bucket), label: (_k, i) => `${fmt.count(rows[i].count)} keystrokes` },
    }, "Bar chart of keystrokes over time");
    c.table(["Time", "Keystrokes"], rows.map((r) => [fmt.dateTime(r.bucket), counted(r.count)]));
  });
}

function inputCounts(answer) {
  const keys = (answer.by_bundle && answer.by_bundle.keystrokes) || [];
  const mouse = (answer.by_bundle && answer.by_bundle.mouse_events) || [];
  const note = "No keyboard or mouse events recorded in this range.";
  return framed({ tool: "get_input_event_counts", title: "Keyboard and mouse by app", rows: [...keys, ...mouse], note }, (c) => {
    const names = [...new Set([...keys.map((r) => r.bundle_id), ...mouse.map((r) => r.bundle_id)])];
    const k = new Map(keys.map((r) => [r.bundle_id, r.keystroke_count]));
    const m = new Map(mouse.map((r) => [r.bundle_id, r.mouse_event_count]));
    const pal = palette();
    const datasets = [
      { label: "Keystrokes", data: names.map((n) => num(k.get(n))), color: pal[3] },
      { label: "Mouse events", data: names.map((n) => num(m.get(n))), color: pal[4] },
    ];
    bars(c.chart, {
      labels: names.map((n) => fmt.appName(n)),
      horizontal: true,
      unit: "count",
      datasets,
      tooltip: {
        title: (i) => names[i],
        label: (d, i) => {
          const v = d === 0 ? k.get(names[i]) : m.get(names[i]);
          return `${datasets[d].label}: ${v === undefined ? "not among the top" : fmt.count(v)}`;
        },
      },
    }, "Bar chart of keystrokes and mouse events per app");
    c.chart.style.height = `${Math.max(120, names.length * 34 + 40)}px`;
    c.after.append(legend(datasets.map((d) => ({ label: d.label, color: d.color }))));
    c.table(["App", "Keystrokes", "Mouse events"], names.map((n) => [
      { text: fmt.appName(n), title: n },
      k.has(n) ? counted(k.get(n)) : "–",
      m.has(n) ? counted(m.get(n)) : "–"]));
  });
}

// Today's overview: the total, the streams and the top apps.
function today(answer) {
  const title = `Today, ${fmt.rangeTitle({ start: answer.date, end: answer.date })}`;
  const head = (c) => c.el.querySelector("header").after(totalsList(answer.total_seconds, answer.by_stream));
  return framed({ tool: "get_today", title, rows: answer.top_apps, note: "Nothing recorded today yet.", head }, appRows);
}

// The headline figures: a total and one entry per stream type.
export function totalsList(total, byStream) {
  return h("dl", { class: "totals" },
    h("div", { class: "total" }, h("dt", { text: "Screen time" }),
      h("dd", { "data-value": num(total), title: fmt.exactDuration(total), text: fmt.duration(total) })),
    (byStream || []).map((s) => h("div", {}, h("dt", { text: fmt.streamName(s.stream_type) }),
      h("dd", { "data-value": num(s.total_seconds), title: fmt.exactDuration(s.total_seconds), text: fmt.duration(s.total_seconds) }))));
}

export const renderers = {
  get_today: today,
  get_top_apps: topApps,
  get_web_usage: (a) => topApps(a, { title: "Top sites", tool: "get_web_usage" }),
  get_media_usage: (a) => topApps(a, { title: "Top media", tool: "get_media_usage" }),
  get_top_categories: topCategories,
  get_daily_trend: dailyTrend,
  get_category_trend: categoryTrend,
  get_heatmap: heatmap,
  get_hourly_distribution: hourly,
  get_time_of_day_split: timeOfDay,
  get_session_buckets: sessionBuckets,
  get_longest_sessions: longestSessions,
  get_focus_blocks: focusBlocks,
  compare_periods: comparison,
  get_typing_intensity: typingIntensity,
  get_input_event_counts: inputCounts,
};
