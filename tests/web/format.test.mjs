// The page's text rules (web/dashboard/src/format.js), run directly in node.
import assert from "node:assert/strict";
import { test } from "node:test";
import * as fmt from "../../web/dashboard/src/format.js";

fmt.setLocale("en-GB");

test("app names: sites by host, bundle identifiers by their telling part", () => {
  const cases = [
    ["com.apple.dt.Xcode", "Xcode"],
    ["com.microsoft.VSCode", "VSCode"],
    ["com.apple.reminders", "Reminders"],
    ["us.zoom.xos", "Zoom"],
    ["com.tinyspeck.slackmacgap", "Slack"],
    ["https://www.youtube.com/watch?v=1", "youtube.com"],
    ["http://localhost:8080/x", "localhost"],
    ["github.com/org/repo", "github.com"],
    ["Safari", "Safari"],
    ["(unknown)", "(unknown)"],
    ["", "(unknown)"],
    [null, "(unknown)"],
  ];
  for (const [name, shown] of cases) assert.equal(fmt.appName(name), shown, String(name));
});

test("durations in hours and minutes, exact figures to the second", () => {
  const cases = [
    [0, "0 s", "0 s"],
    [59.4, "59 s", "59 s"],
    [60, "1 min", "1 min 0 s"],
    [3599, "1 h", "59 min 59 s"],
    [3600, "1 h", "1 h 0 min 0 s"],
    [5430.6, "1 h 31 min", "1 h 30 min 31 s"],
    [-7260, "−2 h 1 min", "−2 h 1 min 0 s"],
    [null, "0 s", "0 s"],
  ];
  for (const [seconds, short, exact] of cases) {
    assert.equal(fmt.duration(seconds), short, String(seconds));
    assert.equal(fmt.exactDuration(seconds), exact, String(seconds));
  }
});

test("range titles end on the last day the range holds", () => {
  const cases = [
    [{ start: "2024-05-01T00:00:00", end: "2024-06-01T00:00:00" }, "1 May – 31 May 2024"],
    [{ start: "2024-05-07T13:18:57", end: "2024-05-08T00:00:00" }, "7 May 2024"],
    [{ start: "2023-12-20T00:00:00", end: "2024-01-03T00:00:00" }, "20 Dec 2023 – 2 Jan 2024"],
    [{ start: "2024-05-01T00:00:00", end: "2024-05-02T12:00:00" }, "1 May – 2 May 2024"],
    [{}, ""],
  ];
  for (const [range, title] of cases) assert.equal(fmt.rangeTitle(range), title, JSON.stringify(range));
});

test("the days of a range, across a daylight-saving change, capped for long ranges", () => {
  assert.deepEqual(fmt.daysOfRange({ start: "2024-03-30T13:00:00", end: "2024-04-02T00:00:00" }),
    ["2024-03-30", "2024-03-31", "2024-04-01"]);
  assert.equal(fmt.daysOfRange({ start: "1970-01-01T00:00:00", end: "2024-01-01T00:00:00" }), null);
  assert.equal(fmt.daysOfRange({ start: "nonsense", end: "2024-01-01T00:00:00" }), null);
});
