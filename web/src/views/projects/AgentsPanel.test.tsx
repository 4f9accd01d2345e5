import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { click } from "../../helpers/view-events.test-support";
import { sampleProject } from "./test-fixtures";
import type { Approval } from "./handover-rules";

// The service holds each write until the test releases it, and records what it was sent.
const { sent, held, holding, kSession } = vi.hoisted(() => {
  const sent: Array<[string, unknown]> = [];
  const held: Array<() => void> = [];
  const holding =
    <T,>(name: string, answer: () => T) =>
    async (...args: unknown[]) => {
      sent.push([name, args]);
      await new Promise<void>((resolve) => held.push(resolve));
      return answer();
    };
  const kSession = {
    id: "s1",
    project_id: "p1",
    title: "Plan",
    agent_name: "Helper",
    status: "done",
    prompt: "Plan the week",
    response_text: "- Buy milk\n- Call Ada",
    ingested_tasks: [] as string[],
  };
  return { sent, held, holding, kSession };
});
vi.mock("../../shell/api", () => ({
  api: {
    agentSessionsIngestTasks: holding("ingest", () => ({
      session: { ...kSession, ingested_tasks: ["t1"] },
      created_tasks: [],
    })),
    agentApprovalDecide: holding("decide", () => ({ pending: [] })),
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const { AgentsPanel, ApprovalsCard } = await import("./AgentsPanel");
const dom = mountedRoot();
const toasts: string[] = [];
const kApproval: Approval = {
  id: "ap1",
  agent_name: "Helper",
  tool: "fs.write",
  summary: "Write",
  target_uri: "",
  status: "pending",
};

const mount = () =>
  renderInLanguage(
    dom,
    "en",
    <>
      <ApprovalsCard approvals={[kApproval]} showToast={(text) => toasts.push(text)} onChanged={() => {}} />
      <AgentsPanel
        project={sampleProject()}
        agents={[]}
        sessions={[kSession]}
        showToast={(text) => toasts.push(text)}
        onDispatched={() => {}}
        onIngested={() => {}}
      />
    </>,
  );
const $ = <T extends HTMLElement = HTMLElement>(id: string) => dom.container.querySelector<T>(`[data-testid="${id}"]`);

beforeEach(() => {
  sent.length = 0;
  held.length = 0;
  toasts.length = 0;
});

describe("the agents panel's writes", () => {
  it.each([
    ["the ingest of a session's tasks", "pj-session-ingest", "ingest"],
    ["an approval", "pj-approval-approve", "decide"],
    ["a rejection", "pj-approval-reject", "decide"],
  ])("sends %s once however often it is pressed while it runs", async (_, button, name) => {
    await mount();
    await click($(button));
    expect($<HTMLButtonElement>(button)!.disabled).toBe(true);
    await click($(button));
    expect(sent.map(([call]) => call)).toEqual([name]);
    await act(async () => held.forEach((release) => release()));
    await vi.waitFor(() => expect(toasts).toHaveLength(1));
    expect(sent).toHaveLength(1);
  });
});
