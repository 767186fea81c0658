// The MCP bundle as a desktop host meets it: validated by the bundle CLI,
// unpacked and its launch command resolved by the bundle library (the code
// hosts use), then started and driven by the official MCP client.
// Run by scripts/package-test.sh with
//   VELK_BUNDLE        the .mcpb file
//   VELK_DATA          a data folder (velk-sample-data)
//   VELK_BUNDLE_TOOLS  the folder whose node_modules hold the pinned packages
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

const bundlePath = process.env.VELK_BUNDLE;
const dataDir = process.env.VELK_DATA;
const toolsDir = process.env.VELK_BUNDLE_TOOLS;
assert.ok(bundlePath && dataDir && toolsDir, "VELK_BUNDLE, VELK_DATA and VELK_BUNDLE_TOOLS must be set");

// The pinned packages live beside the bundle's lock file, not here.
const requireThere = createRequire(path.join(toolsDir, "package.json"));
const load = (name) => import(pathToFileURL(requireThere.resolve(name)).href);
const { unpackExtension, getMcpConfigForManifest } = await load("@anthropic-ai/mcpb");
const { Client } = await load("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = await load("@modelcontextprotocol/sdk/client/stdio.js");
const mcpbCli = path.join(path.dirname(requireThere.resolve("@anthropic-ai/mcpb")), "cli", "cli.js");

const scratch = mkdtempSync(path.join(tmpdir(), "velk-bundle-"));
const unpacked = path.join(scratch, "extension");
let manifest;

before(async () => {
  assert.equal(await unpackExtension({ mcpbPath: bundlePath, outputDir: unpacked, silent: true }), true);
  manifest = JSON.parse(readFileSync(path.join(unpacked, "manifest.json"), "utf8"));
});
after(() => rmSync(scratch, { recursive: true, force: true }));

// Resolves the launch command as a host does, starts the server with the
// host's own environment (HOME among it) and returns a connected client.
async function startAsHost(userConfig, home, asManifest = manifest) {
  const config = await getMcpConfigForManifest({
    manifest: asManifest,
    extensionPath: unpacked,
    systemDirs: { HOME: home },
    userConfig,
    pathSeparator: path.sep,
  });
  assert.ok(config, "the library resolved no launch command");
  const transport = new StdioClientTransport({
    command: config.command,
    args: config.args,
    env: { PATH: process.env.PATH, HOME: home, TZ: "UTC", ...config.env },
    stderr: "pipe",
  });
  const client = new Client({ name: "velk-bundle-test", version: "1.0.0" });
  await client.connect(transport);
  return { client, config };
}

// The answer of one tool over the whole history, as structured content.
async function totals(client) {
  const result = await client.callTool({ name: "get_range_totals", arguments: { since: "all" } });
  assert.notEqual(result.isError, true, JSON.stringify(result.content));
  return result.structuredContent ?? JSON.parse(result.content[0].text);
}

describe("the MCP bundle", () => {
  test("passes the bundle CLI's validation and names what it holds", () => {
    execFileSync(process.execPath, [mcpbCli, "validate", path.join(unpacked, "manifest.json")], { stdio: "pipe" });
    assert.equal(manifest.manifest_version, "0.3");
    assert.deepEqual(manifest.compatibility.platforms, [process.platform]);
    assert.equal(manifest.server.type, "binary");
    assert.equal(manifest.server.mcp_config.command, "${__dirname}/server/velk-mcp");
    assert.deepEqual(manifest.server.mcp_config.args, ["mcp"]);
    assert.equal(manifest.user_config.data_dir.type, "directory");
    assert.notEqual(manifest.user_config.data_dir.required, true);
    // The server must still be executable once unpacked.
    assert.ok(statSync(path.join(unpacked, manifest.server.entry_point)).mode & 0o100);
    const icon = readFileSync(path.join(unpacked, manifest.icon));
    assert.equal(icon.subarray(1, 4).toString(), "PNG");
    assert.deepEqual([icon.readUInt32BE(16), icon.readUInt32BE(20)], [512, 512]);
    assert.equal(manifest.tools.length, 40);
    assert.equal(manifest.prompts.length, 5);
    // Prompt texts use the bundle's placeholders for every argument they take.
    for (const prompt of manifest.prompts) {
      for (const argument of prompt.arguments ?? []) {
        assert.ok(prompt.text.includes("${arguments." + argument + "}"), `${prompt.name}: ${argument}`);
      }
      assert.doesNotMatch(prompt.text, /(?<!\$)\{[a-z_]+\}/, prompt.name);
    }
  });

  test("starts from the resolved command, lists the manifest's tools and answers with the chosen folder", async () => {
    const home = mkdtempSync(path.join(scratch, "home-"));
    const { client, config } = await startAsHost({ data_dir: dataDir }, home);
    try {
      assert.equal(config.command, path.join(unpacked, "server", "velk-mcp"));
      assert.equal(config.env.VELK_DATA_DIR, dataDir);
      const info = client.getServerVersion();
      assert.equal(info.name, "velk");
      assert.equal(info.version, manifest.version);
      const { tools } = await client.listTools();
      assert.deepEqual(tools.map((t) => t.name), manifest.tools.map((t) => t.name));
      const answer = await totals(client);
      assert.ok(answer.total_seconds > 0, JSON.stringify(answer));
      assert.ok(answer.by_stream.some((s) => s.stream_type === "app_usage" && s.session_count > 0));
    } finally {
      await client.close();
    }
  });

  // Left empty, the data folder is the tracker's own below the home folder;
  // the answer must be the same as with the folder named.
  test("with the data folder left empty, reads the tracker's folder under HOME", async () => {
    const named = await startAsHost({ data_dir: dataDir }, mkdtempSync(path.join(scratch, "home-")));
    let expected;
    try {
      expected = await totals(named.client);
    } finally {
      await named.client.close();
    }
    const home = mkdtempSync(path.join(scratch, "home-"));
    const trackerDir = path.join(home, "Library", "Application Support", "velk");
    mkdirSync(trackerDir, { recursive: true });
    cpSync(dataDir, trackerDir, { recursive: true });
    // A host that applies no default leaves the placeholder itself in
    // VELK_DATA_DIR: the server must take that for unset too.
    const withoutDefault = structuredClone(manifest);
    delete withoutDefault.user_config.data_dir.default;
    const cases = [
      { userConfig: { data_dir: "" }, asManifest: manifest, env: "" },
      { userConfig: {}, asManifest: manifest, env: "" },
      { userConfig: {}, asManifest: withoutDefault, env: "${user_config.data_dir}" },
    ];
    for (const { userConfig, asManifest, env } of cases) {
      const { client, config } = await startAsHost(userConfig, home, asManifest);
      try {
        assert.equal(config.env.VELK_DATA_DIR, env);
        assert.deepEqual(await totals(client), expected, env);
      } finally {
        await client.close();
      }
    }
  });
});
