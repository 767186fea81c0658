// Lists how CMake compiles one executable, read from a configured build
// folder through CMake's file API (codemodel v2), so that the cross check
// compiles exactly the program's sources with the program's flags, defines
// and include folders, whatever the CMake files say today.
//   node program.mjs query BUILD              ask CMake for the codemodel (before configuring)
//   node program.mjs sources BUILD TARGET     one line a source: kind, path, then its arguments
// Fields are separated by tabs; kind is "source" or "generated" (made by a
// build rule: build it first). The executable's own sources come first, then
// those of every static or object library it depends on.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";

const [command, build, targetName] = process.argv.slice(2);
const api = path.join(build, ".cmake", "api", "v1");

if (command === "query") {
  mkdirSync(path.join(api, "query"), { recursive: true });
  writeFileSync(path.join(api, "query", "codemodel-v2"), "");
  process.exit(0);
}
if (command !== "sources" || !targetName) {
  console.error("usage: node program.mjs query BUILD | sources BUILD TARGET");
  process.exit(2);
}

const reply = path.join(api, "reply");
const read = (file) => JSON.parse(readFileSync(path.join(reply, file), "utf8"));
const indexFile = readdirSync(reply).filter((f) => f.startsWith("index-")).sort().pop();
if (!indexFile) throw new Error(`no CMake file-API reply in ${reply}: configure after 'query'`);
const index = read(indexFile);
const codemodel = read(index.reply["codemodel-v2"].jsonFile);
const config = codemodel.configurations[0];
const sourceDir = codemodel.paths.source;
const targets = new Map(config.targets.map((t) => [t.id, t]));

const root = config.targets.find((t) => t.name === targetName);
if (!root) throw new Error(`no target ${targetName} in ${build}`);

// The executable and the libraries compiled into it, in a stable order.
const order = [];
const seen = new Set();
const visit = (id) => {
  if (seen.has(id)) return;
  seen.add(id);
  const t = read(targets.get(id).jsonFile);
  if (t.name !== targetName && !["STATIC_LIBRARY", "OBJECT_LIBRARY"].includes(t.type)) return;
  order.push(t);
  for (const d of t.dependencies ?? []) visit(d.id);
};
visit(root.id);

const lines = [];
for (const t of order) {
  for (const group of t.compileGroups ?? []) {
    if (group.language !== "CXX" && group.language !== "C") continue;
    const args = [];
    for (const f of group.compileCommandFragments ?? []) args.push(...f.fragment.split(/\s+/).filter(Boolean));
    for (const d of group.defines ?? []) args.push(`-D${d.define}`);
    for (const i of group.includes ?? []) args.push(i.isSystem ? "-isystem" : "-I", i.path);
    if (group.languageStandard && !args.some((a) => a.startsWith("-std="))) args.push(`-std=${group.language === "CXX" ? "c++" : "c"}${group.languageStandard.standard}`);
    for (const s of group.sourceIndexes) {
      const src = t.sources[s];
      const file = path.isAbsolute(src.path) ? src.path : path.join(sourceDir, src.path);
      lines.push([src.isGenerated ? "generated" : "source", file, ...args].join("\t"));
    }
  }
}
process.stdout.write(lines.join("\n") + "\n");
