import { act, useEffect, useState as useReactState } from "react";
import { describe, expect, it, vi } from "vitest";
import { hookProbe } from "../../helpers/hook-probe.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { byTestId, mountInEnglish, settle, submit, typeText } from "../../helpers/view-events.test-support";
import { sampleEnvelope } from "./test-fixtures";

// The service lists two envelopes and records every envelope update.
const service = vi.hoisted(() => ({ updates: [] as Array<{ id: string; body: unknown }> }));
vi.mock("../../shell/api", () => ({
  api: new Proxy(
    {},
    {
      get: (_, name) => async (id: string, options?: { body?: unknown }) => {
        if (name === "tessorinState")
          return {
            store: {
              envelopes: [sampleEnvelope({ id: "env_1" }), sampleEnvelope({ id: "env_2", title: "Other" })],
              templates: [],
              providers: [],
              local_certs: [],
              stamps: [],
            },
          };
        if (name === "tessorinUpdateEnvelope") service.updates.push({ id, body: options?.body });
        return [];
      },
    },
  ),
  hasRoute: () => false,
}));

const { TessorinContext, useTessorinState } = await import("./useTessorin");
const { RecipientRow } = await import("./DeliveryControls");
const dom = mountedRoot({ clearStorage: true });
const probe = hookProbe<ReturnType<typeof useTessorinState>>();
const showRow = { current: (_shown: boolean) => {} };

/** The studio with the recipient row on or off (another step shown). */
function Studio() {
  const ctl = useTessorinState(() => {});
  const [shown, setShown] = useReactState(true);
  useEffect(() => {
    showRow.current = setShown;
  });
  return (
    <TessorinContext.Provider value={ctl}>
      <probe.Probe hook={() => ctl} />
      {shown ? <RecipientRow /> : null}
    </TessorinContext.Provider>
  );
}

const field = (id: string) => byTestId<HTMLInputElement>(dom.container, id);

describe("the recipient row of the studio", () => {
  it("adds the typed recipient on Enter", async () => {
    service.updates.length = 0;
    await mountInEnglish(dom, <Studio />);
    await act(async () => probe.seen.current.setSelectedId("env_1"));
    await typeText(field("es-recipient-name"), "Anna Kovács");
    await typeText(field("es-recipient-email"), "anna@example.com");
    await submit(byTestId(dom.container, "es-recipient"));
    const saved = service.updates.map((u) => [u.id, (u.body as { signers?: { email: string }[] }).signers]);
    expect(saved.filter(([, signers]) => signers)).toEqual([
      ["env_1", [expect.objectContaining({ email: "anna@example.com" })]],
    ]);
    expect(field("es-recipient-name").value).toBe("");
  });

  it("keeps a recipient typed and not added when another step is shown, for its envelope only", async () => {
    await mountInEnglish(dom, <Studio />);
    await act(async () => probe.seen.current.setSelectedId("env_1"));
    await typeText(field("es-recipient-name"), "Béla");
    await typeText(field("es-recipient-email"), "bela@example.com");
    await act(async () => showRow.current(false));
    await act(async () => showRow.current(true));
    expect([field("es-recipient-name").value, field("es-recipient-email").value]).toEqual(["Béla", "bela@example.com"]);
    await act(async () => probe.seen.current.setSelectedId("env_2"));
    await settle();
    expect(field("es-recipient-name").value).toBe("");
    await act(async () => probe.seen.current.setSelectedId("env_1"));
    expect(field("es-recipient-name").value).toBe("Béla");
  });
});
