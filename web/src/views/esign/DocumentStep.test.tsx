import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { hookProbe } from "../../helpers/hook-probe.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { byTestId, mountInEnglish, settle } from "../../helpers/view-events.test-support";
import { sampleEnvelope } from "./test-fixtures";

// An envelope naming a project and a template; the service lists the projects (or fails to)
// and the templates of `listed`.
const listed = vi.hoisted(() => ({ projects: [] as unknown[] | Error, templates: [] as unknown[] }));
vi.mock("../../shell/api", () => ({
  api: new Proxy(
    {},
    {
      get: (_, name) => async () => {
        if (name === "tessorinState")
          return {
            store: {
              envelopes: [sampleEnvelope({ project_id: "prj_1", template_id: "tpl_1" })],
              templates: listed.templates,
              providers: [],
              local_certs: [],
              stamps: [],
            },
          };
        if (name === "projectsList") {
          if (listed.projects instanceof Error) throw listed.projects;
          return listed.projects;
        }
        return [];
      },
    },
  ),
  hasRoute: () => false,
}));

const { TessorinContext, useTessorinState } = await import("./useTessorin");
const { DocumentStep } = await import("./DocumentStep");
const dom = mountedRoot({ clearStorage: true });
const probe = hookProbe<ReturnType<typeof useTessorinState>>();

function Step() {
  const ctl = useTessorinState(() => {});
  return (
    <TessorinContext.Provider value={ctl}>
      <probe.Probe hook={() => ctl} />
      <DocumentStep />
    </TessorinContext.Provider>
  );
}

const shown = (id: string) => {
  const select = byTestId<HTMLSelectElement>(dom.container, id);
  return select.options[select.selectedIndex]?.textContent;
};
const kGone = "This record no longer exists: it was deleted in the meantime.";

describe("step 1 of an envelope whose project or template was deleted", () => {
  it.each([
    ["both deleted", [{ id: "prj_2", name: "Other" }], [], kGone, kGone],
    ["both there", [{ id: "prj_1", name: "Lease 2027" }], [{ id: "tpl_1", name: "NDA" }], "Lease 2027", "NDA"],
    [
      "the projects not read",
      new Error("service gone"),
      [{ id: "tpl_1", name: "NDA" }],
      undefined, // not read, the project can be neither named nor said to be gone
      "NDA",
    ],
  ])("names the choice as it is (%s)", async (_what, projects, templates, project, template) => {
    listed.projects = projects;
    listed.templates = templates;
    await mountInEnglish(dom, <Step />);
    await act(async () => probe.seen.current.openEnvelope(probe.seen.current.envelopes[0], 1));
    await settle();
    expect([shown("es-project"), shown("es-template-select")]).toEqual([project, template]);
  });
});
