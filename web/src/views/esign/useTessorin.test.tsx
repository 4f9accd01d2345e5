import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { hookProbe } from "../../helpers/hook-probe.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { mountInEnglish, settle } from "../../helpers/view-events.test-support";
import type { EnvelopeField } from "./esign-rules";
import { sampleEnvelope } from "./test-fixtures";

// Every service call answers an empty list: the state hook only needs to mount. A test that
// holds the state reads gets their answers in `heldStates`, to send them back in its own order.
// A test that sets `stored` gets it as every state answer, and `refuseUpdates` makes every
// envelope update fail with that text; with `updates` set, an envelope update is kept there and
// answered with its body on the first stored envelope.
const held = vi.hoisted(() => ({
  on: false,
  states: [] as Array<(value: unknown) => void>,
  stored: null as unknown,
  refuseUpdates: "",
  updates: null as Array<Record<string, unknown>> | null,
}));
vi.mock("../../shell/api", () => ({
  api: new Proxy(
    {},
    {
      get:
        (_, name) =>
        async (...args: unknown[]) => {
          if (name === "tessorinState" && held.on) return new Promise((resolve) => held.states.push(resolve));
          if (name === "tessorinState" && held.stored) return held.stored;
          if (name === "tessorinUpdateEnvelope" && held.refuseUpdates) throw new Error(held.refuseUpdates);
          if (name === "tessorinUpdateEnvelope" && held.updates) {
            const body = (args[1] as { body: Record<string, unknown> }).body;
            held.updates.push(body);
            const [first] = (held.stored as { store: { envelopes: unknown[] } }).store.envelopes;
            return { ...(first as object), ...body };
          }
          return [];
        },
    },
  ),
  hasRoute: () => false,
}));

const { useTessorinState, TessorinContext } = await import("./useTessorin");
const { NoEnvelope } = await import("./NoEnvelope");
const { EnvelopeMergeChoice } = await import("./EnvelopeMergeChoice");
const { ChoicePending } = await import("./envelope-update");
const { saveFields } = await import("./studio-actions");
const dom = mountedRoot({ clearStorage: true });
const toasts: string[] = [];
const probe = hookProbe<ReturnType<typeof useTessorinState>>();
const useState = () => useTessorinState((text) => toasts.push(text));

describe("an action of the e-signature view", () => {
  it.each([
    [
      "a refusal the service words in Hungarian",
      "Nem található rendszer PDF olvasó.",
      "No PDF reader was found on this system.",
    ],
    ["any other failure", "disk full", "disk full"],
  ])("tells %s in the page's language", async (_what, message, shown) => {
    toasts.length = 0;
    await mountInEnglish(dom, <probe.Probe hook={useState} />);
    let done: boolean | undefined;
    await act(async () => {
      done = await probe.seen.current.run(async () => {
        throw new Error(message);
      });
    });
    expect(done).toBe(false);
    expect(toasts).toEqual([shown]);
  });
});

describe("two actions of the e-signature view at once", () => {
  it("stay busy until the slower one ends, whichever ends first", async () => {
    await mountInEnglish(dom, <probe.Probe hook={useState} />);
    const ends: Record<string, () => void> = {};
    const held = (name: string) => () => new Promise<void>((done) => (ends[name] = done));
    let seal: Promise<boolean> = Promise.resolve(true);
    let editor: Promise<boolean> = Promise.resolve(true);
    await act(async () => {
      seal = probe.seen.current.run(held("seal"));
      editor = probe.seen.current.run(held("editor"));
    });
    await act(async () => {
      ends.editor();
      await editor;
    });
    expect(probe.seen.current.busy).toBe(true);
    await act(async () => {
      ends.seal();
      await seal;
    });
    expect(probe.seen.current.busy).toBe(false);
  });
});

describe("the reload of the e-signature view", () => {
  it("keeps the newer state when the answer of an earlier reload comes after it", async () => {
    await mountInEnglish(dom, <probe.Probe hook={useState} />);
    held.on = true;
    held.states.length = 0;
    try {
      const stateWith = (envelopes: unknown[]) => ({
        store: { envelopes, templates: [], providers: [], local_certs: [], stamps: [] },
      });
      // The first reload was asked before the envelope was deleted, the second after.
      let first: Promise<unknown> = Promise.resolve();
      let second: Promise<unknown> = Promise.resolve();
      await act(async () => {
        first = probe.seen.current.reload();
        second = probe.seen.current.reload();
      });
      await vi.waitFor(() => expect(held.states).toHaveLength(2));
      await act(async () => {
        held.states[1](stateWith([]));
        await second;
      });
      await act(async () => {
        held.states[0](stateWith([sampleEnvelope({ id: "env_deleted" })]));
        await first;
      });
      expect(probe.seen.current.envelopes.map((e) => e.id)).toEqual([]);
    } finally {
      held.on = false;
    }
  });
});

describe("a field save the service refuses", () => {
  it("takes the field off the page again and says why", async () => {
    const kept = { id: "fld_1", signer_id: "self", field_type: "signature", page_index: 0 } as unknown as EnvelopeField;
    held.stored = {
      store: {
        envelopes: [sampleEnvelope({ fields: [kept] })],
        templates: [],
        providers: [],
        local_certs: [],
        stamps: [],
      },
    };
    held.refuseUpdates = "Envelope is locked";
    toasts.length = 0;
    try {
      await mountInEnglish(dom, <probe.Probe hook={useState} />);
      await act(async () => probe.seen.current.setSelectedId("env_1"));
      await vi.waitFor(() => expect(probe.seen.current.fields.map((f) => f.id)).toEqual(["fld_1"]));
      // The studio shows a new field at once and saves the list.
      const added = [kept, { ...kept, id: "fld_2" }];
      await act(async () => {
        probe.seen.current.setFields(added);
        await saveFields(probe.seen.current, added);
      });
      expect(toasts).toContain("Envelope is locked");
      expect(probe.seen.current.fields.map((f) => f.id)).toEqual(["fld_1"]);
    } finally {
      held.stored = null;
      held.refuseUpdates = "";
    }
  });
});

describe("a step of the studio on an envelope that is not listed", () => {
  function Studio() {
    const ctl = useState();
    return (
      <TessorinContext.Provider value={ctl}>
        <probe.Probe hook={() => ctl} />
        <NoEnvelope />
      </TessorinContext.Provider>
    );
  }
  const storeWith = (ids: string[]) => ({
    store: {
      envelopes: ids.map((id) => sampleEnvelope({ id })),
      templates: [],
      providers: [],
      local_certs: [],
      stamps: [],
    },
  });

  it.each([
    ["deleted since it was opened (or linked)", ["env_other"], "env_deleted", "This record no longer exists"],
    ["not chosen yet", ["env_other"], "", "Choose a document in Step 1 first."],
  ])("says so when it was %s", async (_what, listed, chosen, said) => {
    held.stored = storeWith(listed);
    try {
      await mountInEnglish(dom, <Studio />);
      await act(async () => probe.seen.current.setSelectedId(chosen));
      await act(async () => void (await probe.seen.current.reload()));
      expect(dom.container.textContent).toContain(said);
    } finally {
      held.stored = null;
    }
  });
});

describe("the e-signature view opened again after another module", () => {
  it.each([
    ["in the studio", "wizard", { mode: "wizard", step: 2, title: "Lease draft", note: "Please sign by Friday" }],
    ["on the home page", "home", { mode: "home", step: 1, title: "", note: "" }],
  ])("left %s, opens where it was left", async (_where, leftIn, expected) => {
    await mountInEnglish(dom, <probe.Probe hook={useState} />);
    await act(async () => {
      probe.seen.current.startScenario("me_and_others");
      probe.seen.current.setTitle("Lease draft");
      probe.seen.current.setNote("Please sign by Friday");
      probe.seen.current.setStep(2);
      if (leftIn === "home") probe.seen.current.setMode("home");
    });
    await mountInEnglish(dom, <p>another module</p>);
    await mountInEnglish(dom, <probe.Probe hook={useState} />);
    const { mode, step, title, note } = probe.seen.current;
    expect({ mode, step, title, note }).toEqual(expected);
  });
});

describe("a studio change that another window's change met", () => {
  it("shows both values without a toast, and sends the one chosen with the stored revision", async () => {
    const stored = sampleEnvelope({ title: "Their title", updated_at_ms: 11 });
    held.stored = {
      store: { envelopes: [stored], templates: [], providers: [], local_certs: [], stamps: [] },
    };
    held.updates = [];
    toasts.length = 0;
    function Shown() {
      const ctl = useState();
      return (
        <TessorinContext.Provider value={ctl}>
          <probe.Probe hook={() => ctl} />
          <EnvelopeMergeChoice />
        </TessorinContext.Provider>
      );
    }
    try {
      await mountInEnglish(dom, <Shown />);
      await act(async () => probe.seen.current.setSelectedId("env_1"));
      const merge = {
        base: stored,
        change: { title: "My title", requested_level: "qes" },
        conflicts: [{ field: "title" as const, mine: "My title", theirs: "Their title" }],
      };
      let done: boolean | undefined;
      await act(async () => {
        done = await probe.seen.current.run(async () => {
          throw new ChoicePending(merge);
        });
      });
      expect(done).toBe(false);
      expect(toasts).toEqual([]);
      const conflict = dom.container.querySelector<HTMLElement>("[data-testid=merge-conflict]")!;
      expect(conflict.dataset.field).toBe("title");
      expect(conflict.textContent).toContain("Title");
      await act(async () => conflict.querySelector<HTMLElement>("[data-testid=merge-keep-mine]")!.click());
      await vi.waitFor(() => expect(held.updates).toHaveLength(1));
      expect(held.updates![0]).toEqual({ title: "My title", requested_level: "qes", expected_updated_at_ms: 11 });
      expect(dom.container.querySelector("[data-testid=merge-conflicts]")).toBeNull();
      // The studio's title follows the stored envelope once the change is stored.
      await settle();
      expect(probe.seen.current.title).toBe("My title");
    } finally {
      held.stored = null;
      held.updates = null;
    }
  });
});
