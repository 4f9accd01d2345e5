// Starts the stdio bridge as an MCP client program does: the official MCP TypeScript SDK's stdio
// client transport spawns the command with its arguments, without DISPLAY or WAYLAND_DISPLAY in
// its environment. Arguments: the npm tools folder, the command, its arguments as one JSON list.
// Prints one JSON line with what the client saw; exits non-zero when the client itself fails.
import { createRequire } from "node:module";
import path from "node:path";

const [toolsDir, command, argsJson] = process.argv.slice(2);
const require = createRequire(path.join(toolsDir, "package.json"));
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");
const { McpError } = require("@modelcontextprotocol/sdk/types.js");
const { z } = require("zod");

const env = { ...process.env };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
const transport = new StdioClientTransport({ command, args: JSON.parse(argsJson), env, stderr: "pipe" });
let stderr = "";
transport.stderr.on("data", (chunk) => {
  stderr += chunk.toString();
});
const client = new Client({ name: "quendrial-stdio-test", version: "1.0.0" });
await client.connect(transport);

const out = { display_in_environment: "DISPLAY" in env || "WAYLAND_DISPLAY" in env };
out.server = client.getServerVersion();
const tools = await client.listTools();
out.tools = tools.tools.map((tool) => tool.name);
const created = await client.callTool({ name: "quendrial_create_project", arguments: { name: "From stdio" } });
out.created = { isError: created.isError, project: JSON.parse(created.content[0].text) };
const missing = await client.callTool({ name: "quendrial_read_file", arguments: {} });
out.missing_argument = { isError: missing.isError, text: missing.content[0].text };
try {
  await client.request({ method: "bogus/method" }, z.object({}).passthrough());
  out.unknown_method = null;
} catch (error) {
  out.unknown_method = error instanceof McpError ? { code: error.code, message: error.message } : { other: String(error) };
}
out.ping = await client.ping();
// Requests in flight together, each answer matched to its request by id.
const parallel = await Promise.all([1, 2, 3, 4, 5, 6, 7, 8].map(() => client.listTools()));
out.parallel = parallel.map((listed) => listed.tools.length);

await client.close();
out.stderr = stderr;
console.log(JSON.stringify(out));
process.exit(0);
