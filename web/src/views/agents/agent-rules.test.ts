import { describe, expect, it } from "vitest";
import {
  filterSessions,
  isLiveProvider,
  maskToken,
  mcpAddress,
  mcpSnippets,
  replyHasTasks,
  type AgentSession,
} from "./agent-rules";

const session = (id: string, status: string, updated: number) =>
  ({ id, status, updated_at_ms: updated }) as AgentSession;

describe("agent rules", () => {
  it("calls only the two model-server providers live", () => {
    expect(isLiveProvider("ollama")).toBe(true);
    expect(isLiveProvider("mlx")).toBe(true);
    expect(isLiveProvider("Ollama")).toBe(false);
    expect(isLiveProvider("codex")).toBe(false);
  });
  it("points MCP clients at the service's own address", () => {
    expect(mcpAddress("http://127.0.0.1:51234/")).toBe("http://127.0.0.1:51234/mcp");
    expect(mcpSnippets("http://127.0.0.1:5").every((s) => s.text.includes("http://127.0.0.1:5/mcp"))).toBe(true);
  });
  it("masks the token in client snippets", () => {
    const snippet = '{"authorization": "Bearer tok123", "args": ["--token", "tok123"]}';
    expect(maskToken(snippet, "tok123")).not.toContain("tok123");
    expect(maskToken(snippet, "tok123")).toContain("Bearer ••••••••");
    expect(maskToken(snippet, "")).toBe(snippet);
  });
  it("filters and orders sessions", () => {
    const list = [session("a", "completed", 1), session("b", "queued_mcp", 3), session("c", "completed", 2)];
    expect(filterSessions(list, "all").map((s) => s.id)).toEqual(["b", "c", "a"]);
    expect(filterSessions(list, "completed").map((s) => s.id)).toEqual(["c", "a"]);
  });
  it("sees list lines in a reply", () => {
    expect(replyHasTasks("Kész\n- [ ] Első")).toBe(true);
    expect(replyHasTasks("1. egy")).toBe(true);
    expect(replyHasTasks("csak szöveg")).toBe(false);
  });
});
