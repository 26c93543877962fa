// Lists the tools of a running `ambrel -mcp -mcp-mode sse` through the MCP
// client library's SSE transport, and reads the health page while the
// stream is open. Argument: the server's base URL. Prints "tools: N" with
// the first and last names, the call's answer and "connections: N".
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { SSEClientTransport } from "@modelcontextprotocol/sdk/client/sse.js";

const base = process.argv[2];
const client = new Client({ name: "ambrel-outside", version: "1.0.0" });
await client.connect(new SSEClientTransport(new URL(base + "/mcp/sse")));
const { tools } = await client.listTools();
const r = await client.callTool({ name: "write_memory", arguments: { address: 768, value: 169 } });
console.log("tools: " + tools.length + " " + tools[0].name + " " + tools[tools.length - 1].name);
console.log("call: " + r.content[0].text);
const health = await (await fetch(base + "/mcp/health")).json();
console.log("connections: " + health.connections);
await client.close();
