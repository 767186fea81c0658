// The dashboard as an MCP App: a test host (tests/web/host) built on the
// extension's host-side bridge shows the page, hands it real tool results
// that the official SDK client got from our server, and forwards the page's
// own tool calls (a range switch) back to that server.
//
// The page is the server's own: resources/read of its ui:// resource, offered
// because the test client declares the extension.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { build } from "esbuild";
import { launch, openPage } from "./browser.mjs";
import { BINARY, SCREENSHOTS, sampleFolder } from "./velk.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const URI = "ui://velk/dashboard";
const MIME = "text/html;profile=mcp-app";
const EXTENSION = "io.modelcontextprotocol/ui";

// The chart-shaped tools and the arguments a host might call them with.
const CALLS = {
  get_today: { limit: 8 },
  get_top_apps: { since: "30d", limit: 10 },
  get_top_categories: { since: "30d", limit: 10 },
  get_hourly_distribution: { since: "30d" },
  get_daily_trend: { since: "30d" },
  get_web_usage: { since: "30d", limit: 10 },
  get_media_usage: { since: "30d", limit: 10 },
  get_longest_sessions: { since: "30d", limit: 10 },
  get_session_buckets: { since: "30d" },
  get_focus_blocks: { since: "7d" },
  compare_periods: { current_since: "7d", previous_since: "14d", limit: 10 },
  get_heatmap: { since: "30d" },
  get_category_trend: { since: "30d" },
  get_time_of_day_split: { since: "30d" },
  get_typing_intensity: { since: "7d" },
  get_input_event_counts: { since: "7d" },
};

let folder;
let client;
let browser;
let hostScript;
let page;
let problems;
let context;
let tools;
const forwarded = [];

async function resourcePage() {
  const read = await client.readResource({ uri: URI });
  assert.equal(read.contents.length, 1);
  assert.equal(read.contents[0].mimeType, MIME);
  return { html: read.contents[0].text };
}

async function host(width, scheme) {
  if (context) await context.close();
  ({ page, problems, context } = await openPage(browser, { width: width + 40, height: 1600, scheme }));
  await page.exposeFunction("velkCallTool", async (params) => {
    forwarded.push(params);
    return client.callTool(params);
  });
  await page.setContent(`<!doctype html><html><body style="margin:20px"><div id="holder"></div><script>${hostScript}</script></body></html>`);
}

// Shows one tool call in the host; returns the frame once the chart is in.
async function show(html, name, width, scheme) {
  const args = CALLS[name];
  const result = await client.callTool({ name, arguments: args });
  assert.ok(!result.isError, `${name}: ${JSON.stringify(result.content)}`);
  const tool = tools.find((t) => t.name === name);
  await page.evaluate((call) => window.velkShow(call), { html, tool, args, result, theme: scheme, width });
  const frame = page.frameLocator("iframe");
  await frame.locator(`body[data-ready] section.card[data-tool="${name}"]`).waitFor();
  // The host sizes the frame to what the page reports; wait until it has.
  const height = () => frame.locator("html").evaluate((el) => el.scrollHeight);
  await page.waitForFunction((h) => document.querySelector("iframe").offsetHeight >= h, await height());
  await frame.locator("html").evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  return frame;
}

function painted(frame) {
  return frame.locator("canvas").evaluate((canvas) => {
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let n = 0;
    for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) n++;
    return n / (pixels.length / 4);
  });
}

before(async () => {
  // History up to now, with a session in progress, so that today has use.
  folder = sampleFolder({ endDate: null, days: 60, args: ["--live-session"] });
  client = new Client(
    { name: "velk-web-test-host", version: "1.0.0" },
    { capabilities: { extensions: { [EXTENSION]: { mimeTypes: [MIME] } } } },
  );
  await client.connect(new StdioClientTransport({
    command: BINARY,
    args: [],
    env: { ...process.env, VELK_DATA_DIR: folder.dir, VELK_MCP_SETTINGS_PATH: `${folder.dir}/no-settings.json` },
    stderr: "ignore",
  }));
  tools = (await client.listTools()).tools;
  const bundled = await build({
    entryPoints: [path.join(here, "host/host.js")], bundle: true, format: "iife", write: false, logLevel: "warning",
  });
  hostScript = bundled.outputFiles[0].text.replace(/<\/script/gi, "<\\/script");
  mkdirSync(SCREENSHOTS, { recursive: true });
  browser = await launch();
});

after(async () => {
  await context?.close();
  await browser?.close();
  await client?.close();
  folder?.remove();
});

describe("MCP App", () => {
  test("the server offers the page as a ui:// resource and the chart-shaped tools point at it", async () => {
    assert.ok(client.getServerCapabilities()?.extensions?.[EXTENSION], "the server answers the extension");
    const { resources } = await client.listResources();
    const entry = resources.find((r) => r.uri === URI);
    assert.ok(entry, "listed");
    assert.equal(entry.mimeType, MIME);
    for (const name of Object.keys(CALLS)) {
      const tool = tools.find((x) => x.name === name);
      assert.equal(tool?._meta?.ui?.resourceUri, URI, name);
    }
  });

  test("each chart-shaped tool's real result is drawn, at 360 px", async () => {
    const { html } = await resourcePage();
    await host(360, "light");
    for (const name of Object.keys(CALLS)) {
      const frame = await show(html, name, 360, "light");
      assert.ok(await painted(frame) > 0.02, `${name} draws its chart`);
      const overflow = await frame.locator("html").evaluate((el) => el.scrollWidth - el.clientWidth);
      assert.ok(overflow <= 0, `${name} fits 360 px (${overflow})`);
      await page.screenshot({ path: path.join(SCREENSHOTS, `app-${name}-360-light.png`), fullPage: true });
    }
    assert.deepEqual(problems, []);
  });

  test("the host's theme and width are followed", async () => {
    const { html } = await resourcePage();
    for (const [width, scheme] of [[360, "dark"], [1280, "dark"], [1280, "light"]]) {
      await host(width, scheme);
      const frame = await show(html, "get_daily_trend", width, scheme);
      const background = await frame.locator("html").evaluate((el) => getComputedStyle(el).backgroundColor);
      assert.equal(background, scheme === "dark" ? "rgb(16, 19, 23)" : "rgb(245, 246, 248)");
      assert.ok(await painted(frame) > 0.02);
      await page.screenshot({ path: path.join(SCREENSHOTS, `app-daily-${width}-${scheme}.png`), fullPage: true });
      assert.deepEqual(problems, []);
    }
  });

  test("a range switch calls the tool again through the host and draws the new answer", async () => {
    const { html } = await resourcePage();
    await host(360, "light");
    for (const [name, key, since] of [["get_top_categories", "since", "7d"], ["compare_periods", "current_since", "30d"]]) {
      const frame = await show(html, name, 360, "light");
      assert.equal(await frame.locator('.switcher button[aria-pressed="true"]').getAttribute("data-since"), CALLS[name][key] ?? "30d");
      forwarded.length = 0;
      await frame.locator(`.switcher button[data-since="${since}"]`).click();
      await frame.locator(`.switcher button[data-since="${since}"][aria-pressed="true"]`).waitFor();
      assert.equal(forwarded.length, 1);
      assert.equal(forwarded[0].name, name);
      assert.equal(forwarded[0].arguments[key], since);
      // The figures shown now are the server's answer for the new range.
      const answer = JSON.parse((await client.callTool(forwarded[0])).content[0].text);
      const shown = await frame.locator("tbody tr").first().locator("[data-value]").first().getAttribute("data-value");
      const first = name === "compare_periods" ? answer.app_deltas[0].delta_seconds : answer.categories[0].total_seconds;
      assert.equal(Number(shown), first);
    }
    // get_today has no range to switch.
    const today = await show(html, "get_today", 360, "light");
    assert.equal(await today.locator(".switcher").count(), 0);
    assert.deepEqual(problems, []);
  });
});
