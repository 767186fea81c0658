// A small MCP Apps host for tests, on the extension's host-side bridge: it
// shows a UI resource in a sandboxed frame, hands it one tool call's input
// and result, and passes the frame's tool calls on to the test
// (window.velkCallTool, which forwards them to the real server).
import { AppBridge, PostMessageTransport } from "@modelcontextprotocol/ext-apps/app-bridge";

const HOST = { name: "velk-test-host", version: "1.0.0" };

// html: the UI resource's text; tool: the tool as tools/list gave it; args
// and result: the call's arguments and CallToolResult; theme: light | dark.
window.velkShow = async ({ html, tool, args, result, theme, width }) => {
  const holder = document.getElementById("holder");
  holder.replaceChildren();
  const frame = document.createElement("iframe");
  frame.setAttribute("sandbox", "allow-scripts");
  frame.title = tool.name;
  frame.style.cssText = `width:${width}px;height:400px;border:0;display:block`;
  holder.append(frame);

  const bridge = new AppBridge(null, HOST, { serverTools: {} }, {
    hostContext: {
      theme,
      locale: navigator.language,
      displayMode: "inline",
      availableDisplayModes: ["inline"],
      containerDimensions: { width, maxHeight: 4000 },
      toolInfo: { tool },
    },
  });
  bridge.oncalltool = (params) => window.velkCallTool(params);
  bridge.onsizechange = ({ height }) => {
    if (height) frame.style.height = `${Math.ceil(height)}px`;
  };
  const initialized = new Promise((resolve) => { bridge.oninitialized = resolve; });
  // The frame's window stays the same object across its navigation, so the
  // bridge listens before the page starts and misses nothing.
  await bridge.connect(new PostMessageTransport(frame.contentWindow, frame.contentWindow));
  frame.srcdoc = html;
  await initialized;
  await bridge.sendToolInput({ arguments: args });
  await bridge.sendToolResult(result);
  window.velkBridge = bridge;
};
