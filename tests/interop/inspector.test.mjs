// The MCP Inspector's command line in its modern (2026-07-28) mode lists and
// calls tools. The server runs behind `tee`, so that the test sees what the
// Inspector sent: discovery and stateless requests, never initialize.
// VELK_BINARY names the server; VELK_DATA_DIR a generated data folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const run = promisify(execFile);
const binary = process.env.VELK_BINARY;
const dataDir = process.env.VELK_DATA_DIR;
assert.ok(binary && dataDir, "VELK_BINARY and VELK_DATA_DIR must be set");
const launcher = fileURLToPath(
  new URL("./node_modules/@modelcontextprotocol/inspector/clients/launcher/build/index.js", import.meta.url),
);

let home;
before(() => {
  home = mkdtempSync(join(tmpdir(), "velk-inspector-"));
});
after(() => rmSync(home, { recursive: true, force: true }));

// One Inspector run; its parsed JSON answer, what it printed on standard
// error and the lines the server read.
async function inspect(...options) {
  const wire = join(home, `wire-${Date.now()}.log`);
  const quote = (s) => `'${s.replaceAll("'", "'\\''")}'`;
  const { stdout, stderr } = await run(
    process.execPath,
    [launcher, "--cli", "--protocol-era", "modern", "--format", "json",
     "-e", `VELK_DATA_DIR=${dataDir}`, "-e", `VELK_MCP_SETTINGS_PATH=${dataDir}/no-settings.json`,
     ...options, "--", "sh", "-c", `tee -a ${quote(wire)} | ${quote(binary)}`],
    {
      // Its catalog and settings go to a folder of the test's own.
      env: { ...process.env, HOME: home, MCP_CATALOG_PATH: join(home, "catalog.json"), MCP_CLIENT_CONFIG_PATH: join(home, "client.json") },
      timeout: 60000,
    },
  );
  const sent = readFileSync(wire, "utf8").trim().split("\n").map((line) => JSON.parse(line));
  return { answer: JSON.parse(stdout), stderr, sent };
}

function assertModern(sent) {
  assert.ok(sent.some((m) => m.method === "server/discover"), "no discovery");
  assert.ok(!sent.some((m) => m.method === "initialize"), "fell back to initialize");
  for (const m of sent.filter((m) => m.id !== undefined)) {
    assert.equal(m.params?._meta?.["io.modelcontextprotocol/protocolVersion"], "2026-07-28", m.method);
  }
}

test("the Inspector CLI in modern mode lists the tools, with no portability warning", async () => {
  const { answer, stderr, sent } = await inspect("--method", "tools/list", "--strict");
  assertModern(sent);
  assert.doesNotMatch(stderr, /Warning|Error:/);
  const tools = answer.tools ?? answer.result?.tools;
  assert.equal(tools.length, 40);
  assert.equal(tools[0].name, "get_schema");
});

test("the Inspector CLI in modern mode calls a tool", async () => {
  const { answer, sent } = await inspect("--method", "tools/call", "--tool-name", "get_top_apps", "--tool-args-json", '{"limit":2}');
  assertModern(sent);
  const result = answer.result ?? answer;
  assert.equal(result.isError, false);
  assert.equal(result.structuredContent.apps.length, 2);
  assert.deepEqual(result.structuredContent, JSON.parse(result.content[0].text));
});
