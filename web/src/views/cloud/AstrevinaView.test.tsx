import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import type { ModuleViewProps } from "../../shell/views";
import { RequestFailure } from "../../shell/connection";
import { choose, settle } from "../../helpers/view-events.test-support";

interface Conn {
  id: string;
  name: string;
  provider: string;
  usage_mode: string;
  mounted: boolean;
  mount_local_dir: string;
  [key: string]: unknown;
}
const conn = (id: string, change: Partial<Conn> = {}): Conn => ({
  id,
  name: `Store ${id}`,
  provider: "sftp",
  host: "files.example.org",
  port: 22,
  bucket: "",
  region: "",
  remote_path: "/data",
  username: "me",
  has_secret: true,
  sync_mode: "mount",
  usage_mode: "both",
  mount_label: "",
  mount_local_dir: "",
  mounted: false,
  backup_schedule: "daily",
  backup_source_uri: "",
  status: "configured",
  last_error: "",
  ...change,
});

// The service: the stored connections; each route records what it was sent.
let stored: Conn[] = [];
const sent: Array<[string, unknown]> = [];
let failDelete = false;
// Held answers: a list request or a create waits for its gate when one is set.
let listGate: Promise<void> | null = null;
let createGate: Promise<void> | null = null;
let updateGate: Promise<void> | null = null;
let failTest: Error | null = null;
// What a test answers: its detail, and the connection's status and last error it records.
let tested = { detail: "reachable", status: "connected", last_error: "" };
vi.mock("../../shell/api", () => ({
  api: {
    cloudConnectionsList: async () => {
      const answer = [...stored];
      if (listGate) await listGate;
      return answer;
    },
    projectsList: async () => [{ id: "prj_1", name: "Launch" }],
    cloudConnectionsUpdate: async (id: string, options: { body: Record<string, unknown> }) => {
      sent.push(["update", options.body]);
      if (updateGate) await updateGate;
      return { ...stored.find((row) => row.id === id), ...options.body };
    },
    cloudConnectionsUpsert: async (options: { body: Record<string, unknown> }) => {
      sent.push(["create", options.body]);
      if (createGate) await createGate;
      return conn("new", options.body as Partial<Conn>);
    },
    cloudConnectionsMount: async (id: string) => {
      if (!stored.some((row) => row.id === id)) throw new RequestFailure("Cloud connection not found", 404);
      return { ...stored.find((row) => row.id === id), mounted: true, mount_local_dir: "/home/me/QuendrialCloud/box" };
    },
    cloudConnectionsUnmount: async (id: string) => ({ ...stored.find((row) => row.id === id), mounted: false }),
    cloudConnectionsTest: async (id: string) => {
      if (failTest) throw failTest;
      return {
        detail: tested.detail,
        latency_ms: 42,
        connection: { ...stored.find((row) => row.id === id), status: tested.status, last_error: tested.last_error },
      };
    },
    cloudConnectionsDelete: async (id: string) => {
      sent.push(["delete", id]);
      if (failDelete) throw new Error("busy");
      return { removed: true };
    },
    projectsAddFolder: async (id: string, options: { body: unknown }) => {
      sent.push(["folder", [id, options.body]]);
      return {};
    },
  },
}));

const { default: AstrevinaView } = await import("./AstrevinaView");
const { forgetKeptState } = await import("../../helpers/kept-state");
const dom = mountedRoot({ clearStorage: true });
const showToast = vi.fn();
const onOpenUriInVarmello = vi.fn();

const all = (id: string, scope: ParentNode = dom.container) =>
  Array.from(scope.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`));
const card = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid="cv-conn"][data-id="${id}"]`)!;
const inCard = (id: string, testId: string) => card(id)?.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
const click = async (element: Element) => {
  await act(async () => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
  await settle();
};
const input = (testId: string) => all(testId)[0] as HTMLInputElement;

async function draw() {
  const props = { moduleId: "astrevina", showToast, onOpenUriInVarmello } as unknown as ModuleViewProps;
  await renderInLanguage(dom, "en", <AstrevinaView {...props} />);
  await settle();
}

beforeEach(() => {
  sessionStorage.clear();
  forgetKeptState();
  window.scrollTo = vi.fn();
  stored = [
    conn("a", { usage_mode: "virtual_drive" }),
    conn("b", { usage_mode: "backup_only" }),
    conn("c", { mounted: true, mount_local_dir: "/home/me/QuendrialCloud/c" }),
  ];
  sent.length = 0;
  failDelete = false;
  listGate = null;
  createGate = null;
  updateGate = null;
  failTest = null;
  tested = { detail: "reachable", status: "connected", last_error: "" };
  showToast.mockReset();
  onOpenUriInVarmello.mockReset();
});

describe("the connection cards", () => {
  it("name the usage, and offer mounting unless the connection only backs up", async () => {
    await draw();
    expect(["a", "b", "c"].map((id) => inCard(id, "cv-usage-badge")?.textContent)).toEqual([
      "💾 Virtual Drive",
      "🛡️ Backup Only",
      "💾+🛡️ Drive & Backup",
    ]);
    expect(["a", "b", "c"].map((id) => Boolean(inCard(id, "cv-mount")))).toEqual([true, false, true]);
  });

  it("open a mounted connection's folder in the file commander", async () => {
    await draw();
    expect(inCard("a", "cv-open-mount")).toBeNull();
    await click(inCard("c", "cv-open-mount")!);
    expect(onOpenUriInVarmello).toHaveBeenCalledWith("local:///home/me/QuendrialCloud/c");
  });

  it("mount and unmount with the service's answer in the list", async () => {
    await draw();
    await click(inCard("a", "cv-mount")!);
    expect(showToast).toHaveBeenLastCalledWith("Mounted as virtual drive: /home/me/QuendrialCloud/box");
    expect(card("a").dataset.mounted).toBe("true");
    expect(inCard("a", "cv-open-mount")).not.toBeNull();
    await click(inCard("c", "cv-mount")!);
    expect(showToast).toHaveBeenLastCalledWith("Virtual drive unmounted.");
    expect(card("c").dataset.mounted).toBe("false");
  });

  it("report a test with its latency and take the connection it answers", async () => {
    await draw();
    await click(inCard("a", "cv-test")!);
    expect(showToast).toHaveBeenLastCalledWith("Store a: reachable (42 ms)");
    expect(card("a").dataset.status).toBe("connected");
  });

  it("word a failed test's detail and the card's last error in the page's language", async () => {
    // The service words a probe's outcome in Hungarian, the system's own reason kept in it.
    const refused = "Kapcsolódási hiba: Connection refused (os error 111)";
    tested = { detail: refused, status: "error", last_error: refused };
    await draw();
    await click(inCard("a", "cv-test")!);
    expect(showToast).toHaveBeenLastCalledWith("Store a: Connection error: Connection refused (os error 111) (42 ms)");
    expect(inCard("a", "cv-last-error")?.textContent).toBe("Connection error: Connection refused (os error 111)");
  });

  it("word a refused test in the page's language, with the error's prefix", async () => {
    failTest = new Error(
      "Offline / Air-Gapped mód aktív: kimenő internetes kapcsolat blokkolva (astrevina_connection_test → h.example).",
    );
    await draw();
    await click(inCard("a", "cv-test")!);
    expect(showToast).toHaveBeenCalledWith(
      "Error: Offline / Air-Gapped mode active: outgoing internet connection blocked (astrevina_connection_test → h.example).",
    );
  });

  it("drop a deleted connection once the service answers, and keep it quietly when the delete fails", async () => {
    await draw();
    await click(inCard("a", "cv-delete")!);
    expect(card("a")).toBeNull();
    failDelete = true;
    await click(inCard("b", "cv-delete")!);
    expect(card("b")).not.toBeNull();
    expect(showToast).not.toHaveBeenCalled();
  });

  it("say a connection deleted in another window is not found when it is mounted, and go without its card", async () => {
    await draw();
    stored = stored.filter((row) => row.id !== "a");
    await click(inCard("a", "cv-mount")!);
    expect(showToast).toHaveBeenLastCalledWith("Error: Cloud connection not found");
    expect(card("a")).toBeNull();
  });

  it("keep a deleted connection gone when a refresh asked before the delete answers after it", async () => {
    await draw();
    let release = () => {};
    listGate = new Promise((resolve) => (release = resolve));
    await click(all("cv-conn")[0].closest("section")!.querySelector("header button")!);
    listGate = null;
    await click(inCard("a", "cv-delete")!);
    stored = stored.filter((row) => row.id !== "a");
    expect(card("a")).toBeNull();
    await act(async () => release());
    await settle();
    expect(card("a")).toBeNull();
    expect(all("cv-conn").map((row) => row.dataset.id)).toEqual(["b", "c"]);
    // A refresh asked after that shows the service's list again.
    stored = [...stored, conn("d")];
    await click(dom.container.querySelector("header button")!);
    expect(all("cv-conn").map((row) => row.dataset.id)).toEqual(["b", "c", "d"]);
  });

  it("attach the connection's path to a project", async () => {
    await draw();
    const select = card("a").querySelector("select")!;
    await choose(select, "prj_1");
    await settle();
    expect(sent).toEqual([
      [
        "folder",
        [
          "prj_1",
          {
            label: "Store a (sftp)",
            uri: "sftp://files.example.org/data",
            kind: "cloud",
            machine_name: "files.example.org",
          },
        ],
      ],
    ]);
    expect(showToast).toHaveBeenLastCalledWith("Cloud path added to project!");
    expect(card("a").querySelector("select")!.value).toBe("");
  });
});

describe("editing a connection", () => {
  it("keeps its name when the provider changes, and keeps the stored secret when the field is blank", async () => {
    await draw();
    await click(inCard("a", "cv-edit")!);
    await click(all("cv-provider-ftp")[0]);
    expect(input("cv-name").value).toBe("Store a");
    expect(input("cv-host").value).not.toBe("files.example.org");
    expect(input("cv-port").value).toBe("21");
    await click(all("cv-save")[0]);
    expect(sent[0][0]).toBe("update");
    expect(sent[0][1]).toMatchObject({ id: "a", name: "Store a", provider: "ftp", port: 21 });
    expect(sent[0][1]).not.toHaveProperty("secret_plaintext");
    expect(showToast).toHaveBeenLastCalledWith("Cloud connection updated.");
    // the form is back to a new connection of the chosen provider
    expect(input("cv-name").value).toBe("FTP");
  });

  it("sends a typed secret once and clears it after the save", async () => {
    await draw();
    typeInto(input("cv-secret"), " s3cret ");
    await click(all("cv-save")[0]);
    expect(sent[0]).toEqual(["create", expect.objectContaining({ name: "Google Drive", secret_plaintext: "s3cret" })]);
    expect(showToast).toHaveBeenLastCalledWith("Cloud / FTP connection saved.");
    expect(input("cv-secret").value).toBe("");
    expect(card("new")).not.toBeNull();
  });
});

describe("saving a connection", () => {
  it("sends one create while the first save runs, however often it is clicked", async () => {
    await draw();
    typeInto(input("cv-name"), "Box");
    let release = () => {};
    createGate = new Promise((resolve) => (release = resolve));
    await click(all("cv-save")[0]);
    expect((all("cv-save")[0] as HTMLButtonElement).disabled).toBe(true);
    await click(all("cv-save")[0]);
    await act(async () => {
      all("cv-form")[0].dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    });
    expect(sent.filter(([name]) => name === "create")).toHaveLength(1);
    await act(async () => release());
    await settle();
    expect(sent.filter(([name]) => name === "create")).toHaveLength(1);
    expect(all("cv-conn").map((row) => row.dataset.id)).toEqual(["new", "a", "b", "c"]);
    expect((all("cv-save")[0] as HTMLButtonElement).disabled).toBe(false);
  });

  it.each(["99999", "-5", "21.5"])("refuses the port %j with a message and sends nothing", async (port) => {
    await draw();
    typeInto(input("cv-port"), port);
    await click(all("cv-save")[0]);
    expect(sent).toEqual([]);
    expect(showToast).toHaveBeenLastCalledWith("The port is a whole number from 1 to 65535.");
  });
});

describe("leaving a changed form", () => {
  const leave = {
    "editing another connection": () => click(inCard("b", "cv-edit")!),
    "Create new": () => click(all("cv-form")[0].querySelector("button")!),
  };
  it.each(Object.keys(leave))("asks before %s drops the changes, and keeps them when refused", async (way) => {
    await draw();
    await click(inCard("a", "cv-edit")!);
    typeInto(input("cv-name"), "Renamed a");
    const ask = vi.spyOn(window, "confirm").mockReturnValueOnce(false);
    await leave[way as keyof typeof leave]();
    expect(ask).toHaveBeenCalledWith('Unsaved changes in "Renamed a". Close without saving?');
    expect(input("cv-name").value).toBe("Renamed a");
    ask.mockReturnValueOnce(true);
    await leave[way as keyof typeof leave]();
    expect(input("cv-name").value).toBe(way === "Create new" ? "SFTP (SSH)" : "Store b");
    ask.mockRestore();
  });

  it("asks nothing when the form holds only what was filled in", async () => {
    await draw();
    const ask = vi.spyOn(window, "confirm");
    await click(inCard("a", "cv-edit")!);
    await click(inCard("b", "cv-edit")!);
    expect(ask).not.toHaveBeenCalled();
    expect(input("cv-name").value).toBe("Store b");
    ask.mockRestore();
  });

  it("finds the half-typed connection again after another module was shown", async () => {
    await draw();
    await click(inCard("a", "cv-edit")!);
    typeInto(input("cv-user"), "someone");
    typeInto(input("cv-secret"), "k3y");
    await act(async () => dom.root.render(<></>));
    await draw();
    expect(input("cv-user").value).toBe("someone");
    expect(input("cv-secret").value).toBe("k3y");
    await click(all("cv-save")[0]);
    expect(sent[0]).toEqual(["update", expect.objectContaining({ id: "a", username: "someone" })]);
  });

  it("stops editing a connection deleted in another window once the list says so, keeping what was typed", async () => {
    await draw();
    await click(inCard("a", "cv-edit")!);
    typeInto(input("cv-user"), "someone");
    await act(async () => dom.root.render(<></>));
    stored = stored.filter((row) => row.id !== "a");
    await draw();
    expect(showToast).toHaveBeenLastCalledWith("This record no longer exists: it was deleted in the meantime.");
    expect(input("cv-user").value).toBe("someone");
    await click(all("cv-save")[0]);
    expect(sent[0]).toEqual(["create", expect.not.objectContaining({ id: "a" })]);
  });

  it("leaves the connection opened for editing while an earlier save ran as it is when that save answers", async () => {
    await draw();
    await click(inCard("a", "cv-edit")!);
    typeInto(input("cv-name"), "Renamed a");
    let release = () => {};
    updateGate = new Promise((resolve) => (release = resolve));
    await click(all("cv-save")[0]);
    const ask = vi.spyOn(window, "confirm").mockReturnValue(true);
    await click(inCard("b", "cv-edit")!);
    await act(async () => release());
    await settle();
    expect(showToast).toHaveBeenLastCalledWith("Cloud connection updated.");
    expect(input("cv-name").value).toBe("Store b");
    await click(all("cv-save")[0]);
    expect(sent.at(-1)).toEqual(["update", expect.objectContaining({ id: "b", name: "Store b" })]);
    ask.mockRestore();
  });

  it("stops editing a connection once it is deleted, so that a save does not store it again", async () => {
    await draw();
    await click(inCard("a", "cv-edit")!);
    typeInto(input("cv-name"), "Renamed a");
    await click(inCard("a", "cv-delete")!);
    expect(card("a")).toBeNull();
    await click(all("cv-save")[0]);
    expect(sent.map(([name]) => name)).toEqual(["delete", "create"]);
  });
});
