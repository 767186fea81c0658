// Installs the pinned npm packages (npm ci) unless node_modules already holds
// exactly what package-lock.json names, so that several build folders share
// one installation without reinstalling it each time.
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

// The folder to install in: this one, or the one named on the command line.
const here = process.argv[2] ? path.resolve(process.argv[2]) : path.dirname(fileURLToPath(import.meta.url));
const lock = readFileSync(path.join(here, "package-lock.json"));
const want = createHash("sha256").update(lock).digest("hex");
const mark = path.join(here, "node_modules", ".velk-lock-sha256");
if (!existsSync(mark) || readFileSync(mark, "utf8").trim() !== want) {
  const npm = process.platform === "win32" ? "npm.cmd" : "npm";
  execFileSync(npm, ["ci", "--no-audit", "--no-fund", "--loglevel=error"], { cwd: here, stdio: "inherit" });
  writeFileSync(mark, `${want}\n`);
}
