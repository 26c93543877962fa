// Lists the tools of a running `ambrel -mcp -mcp-mode streaming` through the
// MCP client library's streamable HTTP transport. Argument: the server's
// URL. Prints "tools: N" and the first and last names.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const client = new Client({ name: "ambrel-outside", version: "1.0.0" });
await client.connect(new StreamableHTTPClientTransport(new URL(process.argv[2])));
const { tools } = await client.listTools();
const r = await client.callTool({ name: "write_memory", arguments: { address: 768, value: 169 } });
console.log("tools: " + tools.length + " " + tools[0].name + " " + tools[tools.length - 1].name);
console.log("call: " + r.content[0].text);
await client.close();
