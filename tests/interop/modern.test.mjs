// Interoperability with the stateless revision: the official v2 client
// (@modelcontextprotocol/client) probes server/discover on a short-lived
// copy of the server, then talks to another with every request carrying its
// revision. VELK_BINARY names the server; VELK_DATA_DIR a generated data
// folder with a live session, VELK_STILL_DATA_DIR one without (answers that
// must not move while two clients compare them).
import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { Client } from "@modelcontextprotocol/client";
import { StdioClientTransport } from "@modelcontextprotocol/client/stdio";
import { Ajv } from "ajv";

const binary = process.env.VELK_BINARY;
const dataDir = process.env.VELK_DATA_DIR;
const stillDir = process.env.VELK_STILL_DATA_DIR ?? dataDir;
assert.ok(binary, "VELK_BINARY must name the built server");
assert.ok(dataDir, "VELK_DATA_DIR must name a data folder");

const MODERN = "2026-07-28";
const APPS = { "io.modelcontextprotocol/ui": { mimeTypes: ["text/html;profile=mcp-app"] } };
const CACHEABLE = new Set(["server/discover", "tools/list", "prompts/list", "resources/list", "resources/templates/list", "resources/read"]);
const ENDLESS = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";
const ARGUMENTS = {
  get_app_detail: { app_name: "Slack" },
  raw_query: { sql: "SELECT app_name, COUNT(*) AS n FROM usage GROUP BY app_name" },
};

function serverEnv(dir) {
  return { ...process.env, VELK_DATA_DIR: dir, VELK_MCP_SETTINGS_PATH: `${dir}/no-settings.json` };
}

// A client on the SDK's own stdio transport, so that the probe runs on the
// sibling process the SDK starts for it. Every message the session reads
// is kept, with the request it answers, for the metadata checks.
async function connect({ mode, dir = dataDir, apps = false }) {
  const transport = new StdioClientTransport({ command: binary, args: [], env: serverEnv(dir), stderr: "ignore" });
  const options = { capabilities: apps ? { extensions: APPS } : {} };
  if (mode) options.versionNegotiation = { mode };
  const client = new Client({ name: "velk-interop-v2", version: "1.0.0" }, options);
  const sent = new Map();
  const seen = [];
  await client.connect(transport);
  const send = transport.send.bind(transport);
  transport.send = (message, opts) => {
    if (message.id !== undefined && message.method) sent.set(message.id, message.method);
    return send(message, opts);
  };
  const receive = transport.onmessage;
  transport.onmessage = (message, extra) => {
    seen.push({ message, method: sent.get(message.id) });
    receive?.(message, extra);
  };
  return { client, seen };
}

// One server process driven line by line, for what no client would send.
class RawServer {
  constructor(dir = dataDir) {
    this.child = spawn(binary, [], { env: serverEnv(dir), stdio: ["pipe", "pipe", "ignore"] });
    this.waiting = [];
    this.lines = [];
    createInterface({ input: this.child.stdout }).on("line", (line) => {
      const message = JSON.parse(line);
      const waiter = this.waiting.shift();
      if (waiter) waiter(message);
      else this.lines.push(message);
    });
  }
  send(message) {
    this.child.stdin.write(JSON.stringify(message) + "\n");
  }
  next() {
    if (this.lines.length > 0) return Promise.resolve(this.lines.shift());
    return new Promise((resolve) => this.waiting.push(resolve));
  }
  async ask(message) {
    this.send(message);
    return this.next();
  }
  async close() {
    this.child.stdin.end();
    const rest = [];
    await new Promise((resolve) => this.child.on("close", resolve));
    while (this.lines.length > 0) rest.push(this.lines.shift());
    return rest;
  }
}

const meta = (extra = {}) => ({
  "io.modelcontextprotocol/protocolVersion": MODERN,
  "io.modelcontextprotocol/clientCapabilities": {},
  ...extra,
});

function checkResultMetadata(seen) {
  let results = 0;
  for (const { message, method } of seen) {
    if (!("result" in message)) continue;
    results += 1;
    const where = `${method} #${message.id}`;
    assert.equal(message.result.resultType, "complete", where);
    assert.equal(message.result._meta?.["io.modelcontextprotocol/serverInfo"]?.name, "velk", where);
    if (CACHEABLE.has(method)) {
      assert.ok(Number.isInteger(message.result.ttlMs) && message.result.ttlMs >= 0, where);
      assert.ok(["public", "private"].includes(message.result.cacheScope), where);
    } else {
      assert.equal(message.result.ttlMs, undefined, where);
    }
  }
  assert.ok(results > 0);
}

describe("protocol revision 2026-07-28, pinned", () => {
  let client;
  let seen;
  let legacy;

  before(async () => {
    ({ client, seen } = await connect({ mode: { pin: MODERN } }));
    ({ client: legacy } = await connect({ dir: stillDir }));
  });

  after(async () => {
    await client?.close();
    await legacy?.close();
  });

  test("discovery names the revisions, the capabilities and the server", async () => {
    assert.equal(client.getNegotiatedProtocolVersion(), MODERN);
    const discovered = await client.discover();
    assert.deepEqual(discovered.supportedVersions, [MODERN, "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"]);
    for (const capability of ["tools", "prompts", "resources", "completions"]) assert.ok(discovered.capabilities[capability], capability);
    assert.equal(discovered.capabilities.extensions, undefined);
    assert.match(discovered.instructions ?? "", /this_week/);
    assert.equal(client.getServerVersion()?.name, "velk");
  });

  test("tools are listed as in 2025-11-25 and every answer fits its output schema", async () => {
    const { tools } = await client.listTools();
    const old = await legacy.listTools();
    assert.equal(legacy.getNegotiatedProtocolVersion(), "2025-11-25");
    assert.deepEqual(tools, old.tools);
    assert.equal(tools.length, 40);
    const ajv = new Ajv({ strict: false });
    for (const tool of tools) {
      const result = await client.callTool({ name: tool.name, arguments: ARGUMENTS[tool.name] ?? {} });
      assert.equal(result.isError, false, `${tool.name}: ${result.content?.[0]?.text}`);
      assert.deepEqual(result.structuredContent, JSON.parse(result.content[0].text), tool.name);
      const validate = ajv.compile(tool.outputSchema);
      assert.ok(validate(result.structuredContent), `${tool.name}: ${ajv.errorsText(validate.errors)}`);
    }
  });

  test("structured answers equal those of 2025-11-25 on the same data", async () => {
    const { client: still } = await connect({ mode: { pin: MODERN }, dir: stillDir });
    try {
      const { tools } = await still.listTools();
      for (const tool of tools) {
        const args = { name: tool.name, arguments: ARGUMENTS[tool.name] ?? {} };
        const [now, before] = await Promise.all([still.callTool(args), legacy.callTool(args)]);
        assert.deepEqual(now.structuredContent, before.structuredContent, tool.name);
        assert.deepEqual(now.content, before.content, tool.name);
      }
    } finally {
      await still.close();
    }
  });

  test("prompts, completion and resources answer as before", async () => {
    const { prompts } = await client.listPrompts();
    assert.deepEqual(prompts, (await legacy.listPrompts()).prompts);
    const got = await client.getPrompt({ name: "app_in_depth", arguments: { app: "Slack" } });
    assert.match(got.messages[0].content.text, /get_app_detail with app_name "Slack"/);
    const { completion } = await client.complete({ ref: { type: "ref/prompt", name: "app_in_depth" }, argument: { name: "app", value: "sl" } });
    assert.ok(completion.values.length > 0);
    const { resources } = await client.listResources();
    assert.deepEqual(resources.map((r) => r.uri), ["velk://schema", "velk://guide"]);
    const guide = await client.readResource({ uri: "velk://guide" });
    assert.equal(guide.contents[0].text, client.getInstructions());
    await assert.rejects(client.readResource({ uri: "velk://nothing" }), (err) => err.code === -32602);
  });

  test("a subscription is acknowledged and ends cleanly; the server sends no requests", async () => {
    const subscription = await client.listen({ toolsListChanged: true, resourceSubscriptions: ["velk://schema"] });
    assert.deepEqual(subscription.honoredFilter, {});
    await subscription.close();
    const next = await client.callTool({ name: "get_devices", arguments: {} });
    assert.equal(next.isError, false);
    assert.ok(seen.every(({ message }) => !(message.method && message.id !== undefined)), "a request came from the server");
  });

  test("a cancelled runaway query stops and the next call is answered", async () => {
    const controller = new AbortController();
    const running = client.callTool({ name: "raw_query", arguments: { sql: ENDLESS } }, { signal: controller.signal, timeout: 120000 });
    setTimeout(() => controller.abort("enough"), 300);
    await assert.rejects(running);
    const started = Date.now();
    const next = await client.callTool({ name: "get_devices", arguments: {} });
    assert.equal(next.isError, false);
    assert.ok(Date.now() - started < 2000, "the next call waited for the cancelled one");
  });

  test("every result carries the revision's metadata", () => {
    checkResultMetadata(seen);
  });
});

describe("protocol revision 2026-07-28 for an MCP Apps client", () => {
  test("the dashboard is offered to a client that declares the extension, per request", async () => {
    const { client, seen } = await connect({ mode: { pin: MODERN }, apps: true });
    try {
      const discovered = await client.discover();
      assert.ok(discovered.capabilities.extensions?.["io.modelcontextprotocol/ui"]);
      const { resources } = await client.listResources();
      assert.ok(resources.some((r) => r.uri === "ui://velk/dashboard"));
      const page = await client.readResource({ uri: "ui://velk/dashboard" });
      assert.equal(page.contents[0].mimeType, "text/html;profile=mcp-app");
      const { tools } = await client.listTools();
      assert.equal(tools.find((t) => t.name === "get_top_apps")._meta?.ui?.resourceUri, "ui://velk/dashboard");
      const read = seen.find(({ method }) => method === "resources/read");
      assert.equal(read.message.result.cacheScope, "public");
      checkResultMetadata(seen);
    } finally {
      await client.close();
    }
  });
});

describe("negotiation", () => {
  test("auto mode lands on 2026-07-28", async () => {
    const { client } = await connect({ mode: "auto" });
    try {
      assert.equal(client.getNegotiatedProtocolVersion(), MODERN);
      assert.equal((await client.listTools()).tools.length, 40);
    } finally {
      await client.close();
    }
  });

  test("the default mode still uses initialize and 2025-11-25", async () => {
    const { client, seen } = await connect({});
    try {
      assert.equal(client.getNegotiatedProtocolVersion(), "2025-11-25");
      await client.ping();
      await client.listTools();
      await assert.rejects(client.readResource({ uri: "velk://nothing" }), (err) => err.code === -32002);
      assert.ok(seen.every(({ message }) => message.result?.resultType === undefined));
    } finally {
      await client.close();
    }
  });
});

describe("per-request checks, on the wire", () => {
  test("missing fields are -32602, another revision -32022, removed methods -32601", async () => {
    const server = new RawServer();
    try {
      const cases = [
        [{ method: "server/discover", params: {} }, -32602],
        [{ method: "tools/list", params: { _meta: { "io.modelcontextprotocol/protocolVersion": MODERN } } }, -32602],
        [{ method: "tools/list", params: { _meta: { "io.modelcontextprotocol/clientCapabilities": {} } } }, -32602],
        [{ method: "tools/list", params: { _meta: meta({ "io.modelcontextprotocol/logLevel": "loud" }) } }, -32602],
        [{ method: "subscriptions/listen", params: { _meta: meta() } }, -32602],
        [{ method: "ping", params: { _meta: meta() } }, -32601],
        [{ method: "initialize", params: { _meta: meta(), protocolVersion: MODERN, capabilities: {}, clientInfo: { name: "x", version: "1" } } }, -32601],
        [{ method: "logging/setLevel", params: { _meta: meta(), level: "info" } }, -32601],
        [{ method: "resources/subscribe", params: { _meta: meta(), uri: "velk://schema" } }, -32601],
      ];
      let id = 0;
      for (const [request, code] of cases) {
        const answer = await server.ask({ jsonrpc: "2.0", id: ++id, ...request });
        assert.equal(answer.id, id);
        assert.equal(answer.error?.code, code, JSON.stringify(request));
      }
      for (const requested of ["1900-01-01", "2025-11-25"]) {
        const answer = await server.ask({ jsonrpc: "2.0", id: ++id, method: "tools/list", params: { _meta: meta({ "io.modelcontextprotocol/protocolVersion": requested }) } });
        assert.equal(answer.error?.code, -32022);
        assert.equal(answer.error.data.requested, requested);
        assert.ok(answer.error.data.supported.includes(MODERN));
      }
      const logged = await server.ask({ jsonrpc: "2.0", id: ++id, method: "tools/list", params: { _meta: meta({ "io.modelcontextprotocol/logLevel": "debug" }) } });
      assert.equal(logged.result.tools.length, 40);
    } finally {
      await server.close();
    }
  });

  test("one process serves an initialized client and stateless requests side by side", async () => {
    const server = new RawServer();
    try {
      const init = await server.ask({ jsonrpc: "2.0", id: 1, method: "initialize", params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "x", version: "1" } } });
      assert.equal(init.result.protocolVersion, "2025-06-18");
      server.send({ jsonrpc: "2.0", method: "notifications/initialized" });
      const modern = await server.ask({ jsonrpc: "2.0", id: 2, method: "resources/read", params: { _meta: meta(), uri: "velk://nothing" } });
      assert.equal(modern.error.code, -32602);
      const old = await server.ask({ jsonrpc: "2.0", id: 3, method: "resources/read", params: { uri: "velk://nothing" } });
      assert.equal(old.error.code, -32002);
      const listed = await server.ask({ jsonrpc: "2.0", id: 4, method: "tools/list", params: {} });
      assert.equal(listed.result.resultType, undefined);
      assert.deepEqual(await server.ask({ jsonrpc: "2.0", id: 5, method: "ping" }), { jsonrpc: "2.0", id: 5, result: {} });
    } finally {
      await server.close();
    }
  });

  test("a subscription still open when input ends gets its closing result", async () => {
    const server = new RawServer();
    const ack = await server.ask({ jsonrpc: "2.0", id: "s", method: "subscriptions/listen", params: { _meta: meta(), notifications: { promptsListChanged: true } } });
    assert.equal(ack.method, "notifications/subscriptions/acknowledged");
    assert.equal(ack.params._meta["io.modelcontextprotocol/subscriptionId"], "s");
    const cancelled = await server.ask({ jsonrpc: "2.0", id: "t", method: "subscriptions/listen", params: { _meta: meta(), notifications: {} } });
    assert.equal(cancelled.method, "notifications/subscriptions/acknowledged");
    server.send({ jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: "t" } });
    const rest = await server.close();
    assert.deepEqual(rest.map((m) => [m.id, m.result?.resultType, m.result?._meta?.["io.modelcontextprotocol/subscriptionId"]]), [["s", "complete", "s"]]);
  });
});
