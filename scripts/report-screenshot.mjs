// Takes the README's screenshot of a report: the top of the page (headline,
// daily chart, top lists, week grid) at 1280 px in the light theme.
// Usage: node scripts/report-screenshot.mjs REPORT.html OUT.png
import path from "node:path";
import { launch, openPage } from "../tests/web/browser.mjs";

const [report, out] = process.argv.slice(2).map((p) => path.resolve(p));
const url = `file://${report}`;
const browser = await launch();
try {
  const { page, problems } = await openPage(browser, { width: 1280, height: 900, scheme: "light", allow: (u) => u === url });
  await page.goto(url);
  await page.waitForSelector("body[data-ready]");
  const bottom = await page.$eval('section[data-tool="get_heatmap"]', (el) => el.getBoundingClientRect().bottom + window.scrollY);
  await page.screenshot({ path: out, fullPage: true, clip: { x: 0, y: 0, width: 1280, height: Math.ceil(bottom + 16) } });
  if (problems.length) throw new Error(problems.join("\n"));
  console.log(out);
} finally {
  await browser.close();
}
