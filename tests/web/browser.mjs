// Debian's Chromium driven by playwright-core: nothing downloads a browser.
// Every page opened here records its console errors, uncaught exceptions and
// any request that would leave the page (all of them are refused). With
// VELK_DEBUG set, page exceptions also print their stack.
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.VELK_CHROMIUM || "/usr/bin/chromium";

// Playwright gives each launch a fresh --user-data-dir of its own.
export async function launch() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ],
  });
}

// A page at a width and colour scheme. `problems` collects console errors,
// page errors and outside requests; `allow(url)` says which requests belong
// to the test itself (the page's own file, for instance).
export async function openPage(browser, { width = 1280, height = 900, scheme = "light", allow = () => false } = {}) {
  const context = await browser.newContext({
    viewport: { width, height },
    colorScheme: scheme,
    locale: "en-GB",
    deviceScaleFactor: 1,
  });
  const problems = [];
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (allow(url) || url.startsWith("data:") || url.startsWith("blob:") || url === "about:blank" || url === "about:srcdoc") {
      return route.continue();
    }
    problems.push(`request: ${url}`);
    return route.abort();
  });
  const page = await context.newPage();
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console: ${msg.text()}`);
  });
  page.on("pageerror", (err) => { problems.push(`exception: ${err.message}`); if (process.env.VELK_DEBUG) console.error(err.stack); });
  return { context, page, problems };
}
