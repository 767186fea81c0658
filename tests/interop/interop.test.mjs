// Interoperability: the official MCP client talks to the built server over
// stdio, once for each protocol revision the server speaks. VELK_BINARY names
// the server; VELK_DATA_DIR a generated data folder with a live session.
import { describe, test, before, after } from "node:test";
import { execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { EmptyResultSchema, ErrorCode, McpError } from "@modelcontextprotocol/sdk/types.js";

const binary = process.env.VELK_BINARY;
const dataDir = process.env.VELK_DATA_DIR;
assert.ok(binary, "VELK_BINARY must name the built server");
assert.ok(dataDir, "VELK_DATA_DIR must name a data folder");

// The server reports the version the command line prints.
const version = execFileSync(binary, ["--version"], { encoding: "utf8" }).replace(/^velk-mcp (\S+)\n$/, "$1");

const REVISIONS = ["2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"];

// The client always asks for the latest revision; this transport asks for
// another one instead and notes what the server answered.
class PinnedRevisionTransport {
  constructor(inner, revision) {
    this.inner = inner;
    this.revision = revision;
    this.negotiated = undefined;
  }
  set onmessage(handler) {
    this.inner.onmessage = (message, extra) => {
      if (message?.result?.protocolVersion && this.negotiated === undefined) this.negotiated = message.result.protocolVersion;
      handler?.(message, extra);
    };
  }
  set onclose(handler) { this.inner.onclose = handler; }
  set onerror(handler) { this.inner.onerror = handler; }
  get sessionId() { return undefined; }
  start() { return this.inner.start(); }
  close() { return this.inner.close(); }
  send(message, options) {
    if (message.method === "initialize") {
      message = { ...message, params: { ...message.params, protocolVersion: this.revision } };
    }
    return this.inner.send(message, options);
  }
}

const ENDLESS = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";
const ARGUMENTS = {
  get_app_detail: { app_name: "Slack" },
  raw_query: { sql: "SELECT app_name, COUNT(*) AS n FROM usage GROUP BY app_name" },
};

for (const revision of REVISIONS) {
  const structured = revision >= "2025-06-18";
  const hinted = revision >= "2025-03-26";

  describe(`protocol revision ${revision}`, () => {
    let client;
    let transport;

    before(async () => {
      transport = new PinnedRevisionTransport(
        new StdioClientTransport({
          command: binary,
          args: [],
          env: { ...process.env, VELK_DATA_DIR: dataDir, VELK_MCP_SETTINGS_PATH: `${dataDir}/no-settings.json` },
          stderr: "ignore",
        }),
        revision,
      );
      client = new Client({ name: "velk-interop-test", version: "1.0.0" });
      await client.connect(transport);
    });

    after(async () => {
      await client?.close();
    });

    test("initialize settles on the revision asked for", () => {
      assert.equal(transport.negotiated, revision);
      const info = client.getServerVersion();
      assert.equal(info.name, "velk");
      assert.match(version, /^\d+\.\d+\.\d+$/);
      assert.equal(info.version, version);
      assert.equal(typeof info.title, structured ? "string" : "undefined");
      const capabilities = client.getServerCapabilities();
      for (const capability of ["tools", "prompts", "resources"]) assert.ok(capabilities?.[capability], capability);
      assert.equal(Boolean(capabilities?.completions), hinted);
      assert.match(client.getInstructions() ?? "", /this_week/);
    });

    test("tools/list has forty tools with what the revision allows", async () => {
      const { tools } = await client.listTools();
      assert.equal(tools.length, 40);
      assert.equal(tools[0].name, "get_schema");
      assert.equal(tools[39].name, "get_input_event_counts");
      for (const tool of tools) {
        assert.equal(tool.inputSchema.type, "object");
        assert.equal(typeof tool.description, "string");
        assert.equal(typeof tool.title, structured ? "string" : "undefined", tool.name);
        assert.equal(tool.outputSchema?.type, structured ? "object" : undefined, tool.name);
        if (hinted) {
          assert.deepEqual(
            { ...tool.annotations, title: undefined },
            { title: undefined, readOnlyHint: true, destructiveHint: false, idempotentHint: true, openWorldHint: false },
            tool.name,
          );
        } else {
          assert.equal(tool.annotations, undefined, tool.name);
        }
      }
      const limit = tools.find((t) => t.name === "get_top_apps").inputSchema.properties.limit;
      assert.deepEqual(hinted ? [limit.default, limit.minimum, limit.maximum] : [limit.maximum], hinted ? [25, 1, 500] : [undefined]);
    });

    test("every tool answers, with structured content equal to its text when the revision has it", async () => {
      const { tools } = await client.listTools();
      for (const tool of tools) {
        // The client checks structured content against the tool's output schema.
        const result = await client.callTool({ name: tool.name, arguments: ARGUMENTS[tool.name] ?? {} });
        assert.equal(result.isError, false, `${tool.name}: ${result.content?.[0]?.text}`);
        assert.equal(result.content[0].type, "text");
        const parsed = JSON.parse(result.content[0].text);
        if (structured) {
          assert.deepEqual(result.structuredContent, parsed, tool.name);
        } else {
          assert.equal(result.structuredContent, undefined, tool.name);
        }
      }
    });

    test("notices about input come as a second text item", async () => {
      const result = await client.callTool({ name: "get_top_apps", arguments: { limt: 3 } });
      assert.equal(result.isError, false);
      assert.equal(result.content.length, 2);
      assert.match(result.content[1].text, /limt/);
    });

    test("prompts are listed, rendered and their arguments completed", async () => {
      const { prompts } = await client.listPrompts();
      assert.deepEqual(
        prompts.map((p) => p.name),
        ["weekly_review", "focus_report", "period_against_last", "app_in_depth", "typing_and_mouse"],
      );
      assert.equal(typeof prompts[0].title, structured ? "string" : "undefined");
      const got = await client.getPrompt({ name: "app_in_depth", arguments: { app: "Slack" } });
      assert.equal(got.messages[0].role, "user");
      assert.match(got.messages[0].content.text, /get_app_detail with app_name "Slack"/);
      const { completion } = await client.complete({
        ref: { type: "ref/prompt", name: "app_in_depth" },
        argument: { name: "app", value: "sl" },
      });
      assert.ok(completion.values.length > 0);
      assert.ok(completion.values.every((v) => v.toLowerCase().replaceAll(".", "").includes("sl")), completion.values.join());
      const periods = await client.complete({
        ref: { type: "ref/prompt", name: "period_against_last" },
        argument: { name: "period", value: "y" },
      });
      assert.deepEqual(periods.completion.values, ["year"]);
      await assert.rejects(client.getPrompt({ name: "app_in_depth", arguments: {} }), (err) => err.code === ErrorCode.InvalidParams);
    });

    test("resources are the schema and the guide", async () => {
      const { resources } = await client.listResources();
      assert.deepEqual(
        resources.map((r) => [r.uri, r.mimeType]),
        [["velk://schema", "application/json"], ["velk://guide", "text/markdown"]],
      );
      const schema = await client.readResource({ uri: "velk://schema" });
      const direct = await client.callTool({ name: "get_schema", arguments: {} });
      assert.equal(schema.contents[0].text, direct.content[0].text);
      const guide = await client.readResource({ uri: "velk://guide" });
      assert.equal(guide.contents[0].text, client.getInstructions());
      await assert.rejects(client.readResource({ uri: "velk://nothing" }), (err) => err.code === -32002);
    });

    test("a cancelled runaway query stops and the next call is answered", async () => {
      const controller = new AbortController();
      const running = client.callTool({ name: "raw_query", arguments: { sql: ENDLESS } }, undefined, {
        signal: controller.signal,
        timeout: 120000,
      });
      setTimeout(() => controller.abort("enough"), 300);
      await assert.rejects(running);
      const started = Date.now();
      const next = await client.callTool({ name: "get_devices", arguments: {} });
      assert.equal(next.isError, false);
      assert.ok(Date.now() - started < 2000, "the next call waited for the cancelled one");
    });

    test("ping answers; unknown tools are error results; unknown methods are -32601", async () => {
      assert.deepEqual(await client.ping(), {});
      const result = await client.callTool({ name: "no_such_tool", arguments: {} });
      assert.equal(result.isError, true);
      assert.equal(result.content[0].text, "Error: Unknown tool: no_such_tool");
      await assert.rejects(
        client.request({ method: "velk/unknown" }, EmptyResultSchema),
        (err) => err instanceof McpError && err.code === ErrorCode.MethodNotFound,
      );
    });
  });
}
