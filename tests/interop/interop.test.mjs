// Interoperability: the official MCP client talks to the built server over
// stdio. VELK_BINARY names the server; VELK_DATA_DIR a generated data folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { EmptyResultSchema, ErrorCode, McpError } from "@modelcontextprotocol/sdk/types.js";

const binary = process.env.VELK_BINARY;
const dataDir = process.env.VELK_DATA_DIR;
assert.ok(binary, "VELK_BINARY must name the built server");
assert.ok(dataDir, "VELK_DATA_DIR must name a data folder");

let client;

before(async () => {
  const transport = new StdioClientTransport({
    command: binary,
    args: [],
    env: { ...process.env, VELK_DATA_DIR: dataDir, VELK_MCP_SETTINGS_PATH: `${dataDir}/no-settings.json` },
    stderr: "ignore",
  });
  client = new Client({ name: "velk-interop-test", version: "1.0.0" });
  await client.connect(transport);
});

after(async () => {
  await client?.close();
});

test("initialize reports the server name and version", () => {
  assert.deepEqual(client.getServerVersion(), { name: "velk", version: "1.0.0" });
  assert.ok(client.getServerCapabilities()?.tools, "tools capability advertised");
});

test("tools/list returns forty tools that the SDK accepts", async () => {
  const { tools } = await client.listTools();
  assert.equal(tools.length, 40);
  assert.equal(tools[0].name, "get_schema");
  assert.equal(tools[39].name, "get_input_event_counts");
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, "object");
    assert.equal(typeof tool.description, "string");
  }
});

test("every tool answers with JSON text", async () => {
  const { tools } = await client.listTools();
  const required = { get_app_detail: { app_name: "Safari" }, raw_query: { sql: "SELECT COUNT(*) AS n FROM usage" } };
  for (const tool of tools) {
    const result = await client.callTool({ name: tool.name, arguments: required[tool.name] ?? {} });
    assert.equal(result.isError, false, `${tool.name}: ${result.content?.[0]?.text}`);
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, "text");
    const parsed = JSON.parse(result.content[0].text);
    assert.equal(typeof parsed, "object", tool.name);
  }
});

test("an unknown tool is an error result, not a protocol error", async () => {
  const result = await client.callTool({ name: "no_such_tool", arguments: {} });
  assert.equal(result.isError, true);
  assert.equal(result.content[0].text, "Error: Unknown tool: no_such_tool");
});

test("ping answers", async () => {
  assert.deepEqual(await client.ping(), {});
});

test("an unknown method is JSON-RPC error -32601", async () => {
  await assert.rejects(
    client.request({ method: "velk/unknown" }, EmptyResultSchema),
    (err) => err instanceof McpError && err.code === ErrorCode.MethodNotFound,
  );
});
