// The built programs, as the tests run them: velk-mcp on a data folder, and
// the sample-data generator.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

export const BINARY = process.env.VELK_BINARY;
export const GENERATOR = process.env.VELK_GENERATOR;
export const SCREENSHOTS = process.env.VELK_SCREENSHOTS || path.join(tmpdir(), "velk-web-screenshots");

if (!BINARY || !GENERATOR) throw new Error("VELK_BINARY and VELK_GENERATOR must name the built programs (tests/web/run.sh sets them)");

export function run(args, { dataDir, cwd } = {}) {
  const r = spawnSync(BINARY, args, {
    cwd,
    env: { ...process.env, TZ: process.env.TZ || "Europe/Berlin", VELK_DATA_DIR: dataDir },
    encoding: "utf8",
    maxBuffer: 64 * 1024 * 1024,
  });
  if (r.status !== 0) throw new Error(`velk-mcp ${args.join(" ")} failed (${r.status}): ${r.stderr}`);
  return r.stdout;
}

// A tool's answer from the command line.
export function tool(name, options, dataDir) {
  const args = ["call", name];
  for (const [k, v] of Object.entries(options)) args.push(`--${k}`, String(v));
  return JSON.parse(run(args, { dataDir }));
}

// A generated data folder; remove() deletes it. Its history ends on
// endDate (null: today) and is the same on every run for a fixed end date.
export function sampleFolder({ args = [], endDate = "2024-05-31", days = 120 } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), "velk-web-"));
  const end = endDate ? ["--end-date", endDate] : [];
  const r = spawnSync(GENERATOR, ["--out", dir, "--days", String(days), ...end, "--seed", "7", ...args], {
    env: { ...process.env, TZ: process.env.TZ || "Europe/Berlin" },
    encoding: "utf8",
  });
  if (r.status !== 0) throw new Error(`velk-sample-data failed: ${r.stderr}`);
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// The page's rule for durations (web/dashboard/src/format.js), restated so
// that a test sees what a reader sees.
export function duration(seconds) {
  const s = Number(seconds) || 0;
  if (Math.abs(s) < 60) return `${Math.round(s)} s`;
  const sign = s < 0 ? "−" : "";
  const minutes = Math.round(Math.abs(s) / 60);
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (h === 0) return `${sign}${m} min`;
  return m === 0 ? `${sign}${h} h` : `${sign}${h} h ${m} min`;
}
