import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { sampleProject } from "./test-fixtures";
import { click } from "../../helpers/view-events.test-support";

// The picker answers what the test chose; the service refuses the location named in `refuse`.
let chosen: string[] = [];
let refuse = "";
const requested: Array<Record<string, string>> = [];
const starts: string[] = [];
vi.mock("../picker/usePicker", () => ({
  usePicker: () => ({
    picker: null,
    pickFolders: async (start: string) => {
      starts.push(start);
      return chosen;
    },
  }),
}));
vi.mock("../../shell/api", () => ({
  api: {
    projectsAddFolder: async (project: string, options: { body: Record<string, string> }) => {
      requested.push(options.body);
      if (options.body.uri === refuse) throw new Error("not allowed");
      return { id: `f${requested.length}`, project_id: project, ...options.body };
    },
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const { FoldersPanel } = await import("./FoldersPanel");
const dom = mountedRoot();
const toasts: string[] = [];
const linked: string[] = [];

const mount = () =>
  renderInLanguage(
    dom,
    "en",
    <FoldersPanel
      project={sampleProject()}
      volumes={[]}
      drives={[]}
      activeLocalUri="local:///home/ada"
      showToast={(text) => toasts.push(text)}
      onLinked={(folder) => linked.push(folder.uri)}
      onRemoved={() => {}}
    />,
  );
const browse = () => click(dom.container.querySelector('[aria-label="Browse"]'));

beforeEach(() => {
  chosen = [];
  refuse = "";
  requested.length = 0;
  starts.length = 0;
  toasts.length = 0;
  linked.length = 0;
});

describe("browsing for project folders", () => {
  it("fills the form with one choice, its last segment as the label, starting at the active pane", async () => {
    chosen = ["local:///home/ada/specs/"];
    await mount();
    await browse();
    expect(starts).toEqual(["local:///home/ada"]);
    expect(dom.container.querySelector<HTMLInputElement>("[data-testid=pj-folder-uri]")!.value).toBe(
      "local:///home/ada/specs/",
    );
    expect(dom.container.querySelector<HTMLInputElement>("[data-testid=pj-folder-label]")!.value).toBe("specs");
    expect(requested).toEqual([]);
  });

  it("links several choices one after the other and stops at the first refusal", async () => {
    chosen = ["local:///a", "local:///b", "local:///c"];
    refuse = "local:///b";
    await mount();
    await browse();
    expect(requested.map((r) => r.uri)).toEqual(["local:///a", "local:///b"]);
    expect(requested[0]).toEqual({ label: "a", uri: "local:///a", kind: "local", machine_name: "" });
    expect(linked).toEqual(["local:///a"]);
    expect(toasts).toEqual(["1 folders attached."]);
  });
});
