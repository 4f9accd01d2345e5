// Drives the running service with the official MCP TypeScript SDK over its HTTP client
// transport. Arguments: the npm tools folder, the endpoint URL, the API token. Prints one JSON
// line with what the client saw; exits non-zero when the client itself fails.
import { createRequire } from "node:module";
import path from "node:path";

const [toolsDir, url, token] = process.argv.slice(2);
const require = createRequire(path.join(toolsDir, "package.json"));
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StreamableHTTPClientTransport } = require("@modelcontextprotocol/sdk/client/streamableHttp.js");
const { McpError } = require("@modelcontextprotocol/sdk/types.js");
const { z } = require("zod");

const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
  reconnectionOptions: { maxRetries: 0, initialReconnectionDelay: 1000, maxReconnectionDelay: 1000, reconnectionDelayGrowFactor: 1 },
});
const client = new Client({ name: "quendrial-sdk-test", version: "1.0.0" });
transport.onerror = () => {};
await client.connect(transport);

const out = {};
out.server = client.getServerVersion();
const tools = await client.listTools();
out.tools = tools.tools.map((tool) => tool.name);
const resources = await client.listResources();
out.resources = [];
for (const resource of resources.resources) {
  const read = await client.readResource({ uri: resource.uri });
  out.resources.push({ uri: resource.uri, parsed: JSON.parse(read.contents[0].text) !== undefined });
}
const project = await client.callTool({ name: "quendrial_create_project", arguments: { name: "From SDK" } });
const projectId = JSON.parse(project.content[0].text).id;
const task = await client.callTool({
  name: "quendrial_create_task",
  arguments: { project_id: projectId, title: "Task from the SDK" },
});
out.task = JSON.parse(task.content[0].text);

async function rpcError(run) {
  try {
    await run();
    return null;
  } catch (error) {
    return error instanceof McpError ? { code: error.code, message: error.message } : { other: String(error) };
  }
}
out.unknown_method = await rpcError(() => client.request({ method: "bogus/method" }, z.object({}).passthrough()));
out.bad_params = await rpcError(() => client.readResource({ uri: "quendrial://nope" }));
const failing = await client.callTool({ name: "quendrial_list_tasks", arguments: { project_id: "missing" } });
out.failing_tool = { isError: failing.isError, text: failing.content[0].text };
const missing = await client.callTool({ name: "quendrial_read_file", arguments: {} });
out.missing_argument = { isError: missing.isError, text: missing.content[0].text };

// The e-signature tools: a draft prepared for review, a send that waits for a person, signing refused.
const draft = await client.callTool({
  name: "tessorin_create_draft_envelope",
  arguments: { title: " Draft from the SDK ", body_text: "Clause one" },
});
out.draft = JSON.parse(draft.content[0].text);
const reviewed = await client.callTool({
  name: "tessorin_prepare_review_summary",
  arguments: { envelope_id: out.draft.id, summary_points: ["One clause"] },
});
out.reviewed = JSON.parse(reviewed.content[0].text);
const send = await client.callTool({ name: "tessorin_send_envelope", arguments: { envelope_id: out.draft.id } });
out.send = { isError: send.isError, text: send.content[0].text };
const sign = await client.callTool({ name: "tessorin_sign_document", arguments: { envelope_id: out.draft.id } });
out.sign = { isError: sign.isError, text: sign.content[0].text };

await client.close();
console.log(JSON.stringify(out));
process.exit(0);
