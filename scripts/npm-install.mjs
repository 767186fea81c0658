// Installs the pinned npm packages of each folder given (npm ci) unless its
// node_modules already holds exactly what its package-lock.json names: the
// lock's hash is kept beside the packages, so a changed lock reinstalls and
// several builds or test runs share one installation.
//
//   node scripts/npm-install.mjs FOLDER...
//
// Used by the build (web/dashboard) and by the test runners (tests/interop,
// tests/web).
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const folders = process.argv.slice(2);
if (!folders.length) {
  console.error("usage: node scripts/npm-install.mjs FOLDER...");
  process.exit(2);
}
for (const folder of folders) {
  const here = path.resolve(folder);
  const lock = readFileSync(path.join(here, "package-lock.json"));
  const want = createHash("sha256").update(lock).digest("hex");
  const mark = path.join(here, "node_modules", ".velk-lock-sha256");
  if (existsSync(mark) && readFileSync(mark, "utf8").trim() === want) continue;
  const npm = process.platform === "win32" ? "npm.cmd" : "npm";
  execFileSync(npm, ["ci", "--no-audit", "--no-fund", "--loglevel=error"], { cwd: here, stdio: "inherit" });
  writeFileSync(mark, `${want}\n`);
}
