// The report from `velk-mcp report`, in Chromium: it loads without errors or
// requests, draws every chart, shows the tools' own figures, follows the
// system theme and fits a 360 px panel as well as a 1280 px window.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launch, openPage } from "./browser.mjs";
import { BINARY, SCREENSHOTS, duration, run, sampleFolder, tool } from "./velk.mjs";

const RANGE = { since: "2024-05-01", until: "2024-06-01" };
const PREVIOUS = { since: "2024-03-31", until: "2024-05-01" };
const CHARTS = [
  "get_daily_trend", "get_top_apps", "get_top_categories", "get_heatmap", "compare_periods",
  "get_time_of_day_split", "get_hourly_distribution", "get_session_buckets", "get_longest_sessions",
  "get_focus_blocks", "get_category_trend", "get_typing_intensity", "get_input_event_counts",
];
const BACKGROUND = { light: "rgb(245, 246, 248)", dark: "rgb(16, 19, 23)" };

let browser;
let full;
let bare;
let out;

function report(folder, name) {
  const file = path.join(out, name);
  run(["report", "--since", RANGE.since, "--until", RANGE.until, "-o", file], { dataDir: folder.dir });
  return file;
}

async function open(file, options) {
  const url = `file://${file}`;
  const opened = await openPage(browser, { ...options, allow: (u) => u === url });
  await opened.page.goto(url);
  await opened.page.waitForSelector("body[data-ready]");
  return opened;
}

// Per card: its tool, whether it holds a canvas, and how much of the canvas
// is painted (a drawn chart paints far more than its axes).
function cardsOf(page) {
  return page.evaluate(() => [...document.querySelectorAll("section.card")].map((card) => {
    const canvas = card.querySelector("canvas");
    const result = { tool: card.dataset.tool, note: card.querySelector(".note")?.textContent || null };
    if (!canvas) return result;
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let painted = 0;
    for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) painted++;
    const box = canvas.getBoundingClientRect();
    const cardBox = card.getBoundingClientRect();
    return { ...result, painted: painted / (pixels.length / 4), inside: box.left >= cardBox.left && box.right <= cardBox.right + 0.5 };
  }));
}

before(async () => {
  out = mkdtempSync(path.join(tmpdir(), "velk-report-"));
  mkdirSync(SCREENSHOTS, { recursive: true });
  full = sampleFolder();
  bare = sampleFolder({ args: ["--no-input", "--no-categories"] });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  full?.remove();
  bare?.remove();
  if (out) rmSync(out, { recursive: true, force: true });
});

describe("report", () => {
  test("every chart is drawn, in both themes, at 1280 and 360 px, with no error and no request", async () => {
    const file = report(full, "full.html");
    for (const width of [1280, 360]) {
      for (const scheme of ["light", "dark"]) {
        const { page, problems, context } = await open(file, { width, scheme });
        const cards = await cardsOf(page);
        assert.deepEqual(cards.map((c) => c.tool).sort(), [...CHARTS].sort(), `${width} ${scheme}`);
        for (const c of cards) {
          assert.ok(c.painted > 0.02, `${c.tool} is drawn at ${width} px ${scheme} (${c.painted})`);
          assert.ok(c.inside, `${c.tool} fits its card at ${width} px`);
        }
        const layout = await page.evaluate(() => ({
          overflow: document.documentElement.scrollWidth - window.innerWidth,
          background: getComputedStyle(document.documentElement).backgroundColor,
        }));
        assert.ok(layout.overflow <= 0, `no sideways scrolling at ${width} px (${layout.overflow})`);
        assert.equal(layout.background, BACKGROUND[scheme]);
        await page.screenshot({ path: path.join(SCREENSHOTS, `report-${width}-${scheme}.png`), fullPage: true });
        assert.deepEqual(problems, []);
        await context.close();
      }
    }
  });

  test("the figures shown are the tools' answers", async () => {
    const file = report(full, "figures.html");
    const { page, problems, context } = await open(file, { width: 1280 });
    const dir = full.dir;

    const totals = tool("get_range_totals", RANGE, dir);
    const head = await page.$$eval(".page-head .totals dd", (dds) => dds.map((dd) => ({ value: Number(dd.dataset.value), text: dd.textContent })));
    assert.equal(head[0].value, totals.total_seconds);
    assert.equal(head[0].text, duration(totals.total_seconds));
    assert.deepEqual(head.slice(1).map((d) => d.value), totals.by_stream.map((s) => s.total_seconds));

    const rows = (tool) => page.$$eval(`section[data-tool="${tool}"] tbody tr`, (trs) => trs.map((tr) =>
      [...tr.children].map((cell) => ({ value: cell.dataset.value, title: cell.title, text: cell.textContent }))));

    const apps = tool("get_top_apps", { ...RANGE, limit: 10 }, dir).apps;
    const appRows = await rows("get_top_apps");
    assert.deepEqual(appRows.map((r) => r[0].title), apps.map((a) => a.app_name));
    assert.deepEqual(appRows.map((r) => Number(r[1].value)), apps.map((a) => a.total_seconds));
    assert.deepEqual(appRows.map((r) => r[1].text), apps.map((a) => duration(a.total_seconds)));

    const days = tool("get_daily_trend", RANGE, dir).days;
    const dayRows = await rows("get_daily_trend");
    assert.deepEqual(dayRows.map((r) => Number(r[1].value)), days.map((d) => d.total_seconds));
    // The stacked streams of a day are get_first_last_use's seconds per stream.
    const web = new Map(tool("get_first_last_use", { ...RANGE, stream_type: "web_usage" }, dir).days.map((d) => [d.day, d.total_seconds]));
    const webColumn = (await page.$$eval('section[data-tool="get_daily_trend"] thead th', (ths) => ths.map((th) => th.textContent))).indexOf("Web");
    assert.ok(webColumn > 0);
    dayRows.forEach((r, i) => assert.equal(Number(r[webColumn].value), web.get(days[i].day) || 0));

    // The heatmap table: weeks start on Monday in en-GB.
    const cells = tool("get_heatmap", RANGE, dir).cells;
    const grid = await rows("get_heatmap");
    for (const c of cells) assert.equal(Number(grid[(c.weekday + 6) % 7][c.hour + 1].value), c.total_seconds);

    const compare = tool("compare_periods", {
      current_since: RANGE.since, current_until: RANGE.until, previous_since: PREVIOUS.since, previous_until: PREVIOUS.until, limit: 10,
    }, dir);
    const pair = await page.$$eval('section[data-tool="compare_periods"] .pair dd', (dds) => dds.map((dd) => Number(dd.dataset.value)));
    assert.deepEqual(pair, [compare.current_total.total_seconds, compare.previous_total.total_seconds]);
    const deltas = await rows("compare_periods");
    assert.deepEqual(deltas.map((r) => Number(r[1].value)), compare.app_deltas.map((d) => d.delta_seconds));

    const keys = tool("get_input_event_counts", { ...RANGE, limit: 10 }, dir).by_bundle.keystrokes;
    const inputRows = await rows("get_input_event_counts");
    for (const k of keys) assert.equal(Number(inputRows.find((r) => r[0].title === k.bundle_id)[1].value), k.keystroke_count);

    assert.match(await page.title(), /^Screen time, 1 May – 31 May 2024$/);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("each chart has a table view: read by screen readers, shown on request", async () => {
    const file = report(full, "tables.html");
    const { page, problems, context } = await open(file, { width: 1280 });
    const charts = await page.$$eval("section.card canvas", (cs) => cs.map((c) => ({
      role: c.getAttribute("role"), label: c.getAttribute("aria-label"),
      table: !!c.closest("section").querySelector("table caption"),
    })));
    assert.equal(charts.length, CHARTS.length);
    for (const c of charts) {
      assert.equal(c.role, "img");
      assert.ok(c.label && c.table, JSON.stringify(c));
    }
    const table = page.locator('section[data-tool="get_top_apps"] .table-wrap');
    assert.ok((await table.boundingBox()).height <= 1, "hidden from sight until asked for");
    await page.click('section[data-tool="get_top_apps"] .table-toggle');
    assert.equal(await page.getAttribute('section[data-tool="get_top_apps"] .table-toggle', "aria-pressed"), "true");
    assert.ok((await table.boundingBox()).height > 100);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a change of the system theme redraws the charts in the other colours", async () => {
    const file = report(full, "theme.html");
    const { page, problems, context } = await open(file, { width: 1280, scheme: "light" });
    const snapshot = () => page.$eval('section[data-tool="get_top_apps"] canvas', (c) => c.toDataURL());
    const light = await snapshot();
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction((bg) => getComputedStyle(document.documentElement).backgroundColor === bg, BACKGROUND.dark);
    assert.notEqual(await snapshot(), light);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the host's dark theme and the system's dark theme are the same palette", async () => {
    const file = report(full, "palette.html");
    const { page, context } = await open(file, { width: 1280, scheme: "dark" });
    // Every custom property the style sheet defines, as the page resolves it.
    const palette = () => page.evaluate(() => {
      const names = new Set();
      for (const sheet of document.styleSheets) {
        const walk = (rules) => {
          for (const rule of rules) {
            if (rule.cssRules) walk(rule.cssRules);
            if (rule.style) for (const name of rule.style) if (name.startsWith("--")) names.add(name);
          }
        };
        walk(sheet.cssRules);
      }
      const style = getComputedStyle(document.documentElement);
      return Object.fromEntries([...names].sort().map((n) => [n, style.getPropertyValue(n).trim()]));
    });
    const system = await palette();
    await page.emulateMedia({ colorScheme: "light" });
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    const host = await palette();
    assert.equal(system["--bg"], "#101317");
    assert.deepEqual(host, system);
    await context.close();
  });

  test("without input or category data those cards say so instead of drawing", async () => {
    const file = report(bare, "bare.html");
    const { page, problems, context } = await open(file, { width: 360 });
    const cards = await cardsOf(page);
    const byTool = new Map(cards.map((c) => [c.tool, c]));
    assert.ok(!byTool.has("get_typing_intensity") && !byTool.has("get_input_event_counts"));
    assert.match(byTool.get("input").note, /input tracking is not set up/);
    assert.equal(byTool.get("get_top_categories").note, "No category mappings database found.");
    assert.ok(byTool.get("get_top_apps").painted > 0.02);
    await page.screenshot({ path: path.join(SCREENSHOTS, "report-no-input-360.png"), fullPage: true });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the page without data, outside a host, says how to write a report", async () => {
    const file = path.join(path.dirname(BINARY), "web", "dashboard.html");
    const { page, problems, context } = await open(file, { width: 360 });
    assert.match(await page.textContent("#app"), /velk-mcp report/);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the page is one file under 500 KB; the default name is velk-report-<start>_<end>.html and never replaces a file", () => {
    const page = path.join(path.dirname(BINARY), "web", "dashboard.html");
    assert.ok(statSync(page).size <= 500 * 1024, `${statSync(page).size} bytes`);
    const html = readFileSync(page, "utf8");
    assert.doesNotMatch(html, /<(script|link|img)\b[^>]*\b(src|href)=/i);

    const cwd = mkdtempSync(path.join(tmpdir(), "velk-cwd-"));
    try {
      const printed = run(["report", "--since", "7d"], { dataDir: full.dir, cwd }).trim();
      const files = readdirSync(cwd);
      assert.equal(files.length, 1);
      assert.match(files[0], /^velk-report-\d{4}-\d{2}-\d{2}_\d{4}-\d{2}-\d{2}\.html$/);
      assert.equal(printed, path.join(cwd, files[0]));
      // The same range again lands beside it, not over it.
      const again = run(["report", "--since", "7d"], { dataDir: full.dir, cwd }).trim();
      assert.equal(again, path.join(cwd, files[0].replace(/\.html$/, "-2.html")));
      assert.equal(readdirSync(cwd).length, 2);
    } finally {
      rmSync(cwd, { recursive: true, force: true });
    }
  });
});
