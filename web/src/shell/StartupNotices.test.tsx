import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { I18nProvider } from "../i18n/I18nProvider";
import { StartupNotices } from "./StartupNotices";

const health = vi.hoisted(() => vi.fn());
const dismissCatalogNotice = vi.hoisted(() => vi.fn());
const createEmptyCatalog = vi.hoisted(() => vi.fn());
vi.mock("./api", () => ({
  api: {
    health: () => health(),
    healthCatalogNoticeDismiss: () => dismissCatalogNotice(),
    healthCatalogCreateEmpty: () => createEmptyCatalog(),
  },
}));

const dom = mountedRoot({ language: "en" });

async function render() {
  await act(async () => {
    dom.root.render(
      <I18nProvider>
        <StartupNotices />
      </I18nProvider>,
    );
  });
}

/** Waits for the notices' banners, whose script loads when the service has notices to tell. */
const shown = () =>
  vi.waitFor(() => expect(dom.container.querySelector("[data-testid=startup-notice]")).not.toBeNull());

describe("start-up notices", () => {
  beforeEach(() => {
    health.mockReset();
    dismissCatalogNotice.mockReset().mockResolvedValue({ ok: true });
    createEmptyCatalog.mockReset();
  });

  it("dismisses a catalog recovery at the service, so later starts no longer tell it", async () => {
    const notice = (kind: string) => ({
      kind,
      file: "/v/x",
      set_aside: "/v/x.corrupt-1",
      rows_recovered: 0,
      tables_recovered: 0,
      message: "…",
    });
    health.mockResolvedValue({ notices: [notice("transfers_damaged"), notice("catalog_damaged")] });
    await render();
    await shown();
    const close = () => [...dom.container.querySelectorAll("[data-testid=startup-notice] button")];
    act(() => (close()[0] as HTMLButtonElement).click()); // the journal's: this page only
    expect(dismissCatalogNotice).not.toHaveBeenCalled();
    act(() => (close()[0] as HTMLButtonElement).click());
    expect(dismissCatalogNotice).toHaveBeenCalledTimes(1);
    expect(dom.container.querySelector("[data-testid=startup-notice]")).toBeNull();
  });

  it("offers a missing catalog's empty replacement and says when it was not made", async () => {
    health.mockResolvedValue({
      notices: [
        {
          kind: "catalog_missing",
          file: "/v/catalog.db",
          set_aside: "",
          rows_recovered: 0,
          tables_recovered: 0,
          message: "…",
        },
      ],
    });
    createEmptyCatalog.mockRejectedValueOnce(new Error("disk full")).mockResolvedValueOnce({ ok: true });
    await render();
    await shown();
    expect(dom.container.textContent).toContain("The catalog database is missing");
    expect(dom.container.textContent).toContain("The file (/v/catalog.db) is not there");
    const button = () => dom.container.querySelector<HTMLButtonElement>("[data-testid=empty-catalog]");
    expect(button()?.textContent).toBe("Start with an empty catalog");
    await act(async () => button()!.click());
    await vi.waitFor(() => expect(dom.container.textContent).toContain("The empty catalog was not created: disk full"));
    await act(async () => button()!.click());
    await vi.waitFor(() => expect(dom.container.querySelector("[data-testid=startup-notice]")).toBeNull());
    expect(createEmptyCatalog).toHaveBeenCalledTimes(2);
  });

  it("says the vault's key file is missing beside its sealed data", async () => {
    health.mockResolvedValue({
      notices: [
        {
          kind: "vault_key_file_missing",
          file: "/v/vault-meta.json",
          set_aside: "",
          rows_recovered: 0,
          tables_recovered: 0,
          message: "…",
        },
      ],
    });
    await render();
    await shown();
    expect(dom.container.textContent).toContain("The vault's key file is missing");
    expect(dom.container.textContent).toContain("The file (/v/vault-meta.json) is not there");
    expect(dom.container.querySelector("[data-testid=empty-catalog]")).toBeNull();
  });

  it("says damage found while running is recovered at the next start", async () => {
    health.mockResolvedValue({
      notices: [
        {
          kind: "catalog_check_pending",
          file: "/v/catalog.db",
          set_aside: "",
          reason: "database disk image is malformed",
          rows_recovered: 0,
          tables_recovered: 0,
          message: "…",
        },
      ],
    });
    await render();
    await shown();
    expect(dom.container.textContent).toContain("The catalog database is damaged");
    expect(dom.container.textContent).toContain("at the next start the service sets it aside");
  });

  it("says nothing after a plain start", async () => {
    health.mockResolvedValue({ engine: "quendrial-daemon", ok: true, version: "2.32.0" });
    await render();
    expect(dom.container.querySelector("[data-testid=startup-notice]")).toBeNull();
  });

  it("names the damaged file, its copy and what came back, until dismissed", async () => {
    health.mockResolvedValue({
      engine: "quendrial-daemon",
      ok: true,
      version: "2.32.0",
      notices: [
        {
          kind: "catalog_damaged",
          file: "/v/catalog.db",
          set_aside: "/v/catalog.db.corrupt-17",
          rows_recovered: 30,
          tables_recovered: 5,
          message: "…",
        },
      ],
    });
    await render();
    await shown();
    const notice = dom.container.querySelector("[data-testid=startup-notice]");
    expect(notice?.textContent).toContain("The catalog database was damaged");
    expect(notice?.textContent).toContain(
      "The damaged file (/v/catalog.db) was set aside as /v/catalog.db.corrupt-17. Recovered: 30 rows from 5 tables.",
    );
    act(() => notice!.querySelector("button")!.click());
    expect(dom.container.querySelector("[data-testid=startup-notice]")).toBeNull();
  });

  it("says an emptied catalog was set aside and the service started empty", async () => {
    health.mockResolvedValue({
      notices: [
        {
          kind: "catalog_emptied",
          file: "/v/catalog.db",
          set_aside: "/v/catalog.db.corrupt-18",
          rows_recovered: 0,
          tables_recovered: 0,
          message: "…",
        },
      ],
    });
    await render();
    await shown();
    expect(dom.container.textContent).toContain("The catalog database was empty");
    expect(dom.container.textContent).toContain("started with an empty catalog");
  });

  it("says what share of the rows found in the damaged catalog or its log came back", async () => {
    const notice = (kind: string, rows_found: number, log_pages: number) => ({
      kind,
      file: "/v/catalog.db",
      set_aside: "/v/catalog.db.corrupt-20",
      rows_recovered: 48,
      tables_recovered: 6,
      rows_found,
      log_pages,
      message: "…",
    });
    health.mockResolvedValue({
      notices: [notice("catalog_damaged", 50, 0), notice("catalog_emptied", 48, 212)],
    });
    await render();
    await shown();
    const notices = [...dom.container.querySelectorAll("[data-testid=startup-notice]")];
    expect(notices).toHaveLength(2);
    expect(notices[0].textContent).toContain(
      "The damaged file (/v/catalog.db) was set aside as /v/catalog.db.corrupt-20. Recovered: 48 of the 50 rows found in the file, from 6 tables.",
    );
    expect(notices[1].textContent).toContain("The catalog database was empty");
    expect(notices[1].textContent).toContain(
      "from the log left beside it, 48 of the 48 rows found were recovered, from 6 tables.",
    );
    expect(notices[1].textContent).not.toContain("started with an empty catalog");
  });

  it("tells the share in Hungarian too", async () => {
    localStorage.setItem("varmello2-lang", "hu");
    health.mockResolvedValue({
      notices: [
        {
          kind: "catalog_damaged",
          file: "/v/catalog.db",
          set_aside: "/v/catalog.db.corrupt-21",
          rows_recovered: 97,
          tables_recovered: 6,
          rows_found: 97,
          log_pages: 0,
          message: "…",
        },
      ],
    });
    await render();
    await shown();
    expect(dom.container.textContent).toContain("Helyreállítva: 97 sor 6 táblából, a fájlban talált 97 sorból.");
  });

  it("names a replaced transfer journal and one that could not be opened", async () => {
    health.mockResolvedValue({
      notices: [
        {
          kind: "transfers_damaged",
          file: "/v/transfers/transfers.db",
          set_aside: "/v/transfers/transfers.db.corrupt-19",
          rows_recovered: 7,
          tables_recovered: 0,
          jobs_recovered: 3,
          audit_rows_recovered: 4,
          message: "…",
        },
        {
          kind: "transfers_unavailable",
          file: "/v/transfers/transfers.db",
          set_aside: "",
          reason: "Is a directory",
          rows_recovered: 0,
          tables_recovered: 0,
          message: "…",
        },
      ],
    });
    await render();
    await shown();
    const notices = [...dom.container.querySelectorAll("[data-testid=startup-notice]")];
    expect(notices).toHaveLength(2);
    expect(notices[0].textContent).toContain("The transfer journal was damaged");
    expect(notices[0].textContent).toContain("Recovered: 3 jobs and 4 history rows.");
    expect(notices[1].textContent).toContain("The transfer journal could not be opened");
    expect(notices[1].textContent).toContain("(Is a directory): copy jobs live in memory only");
  });

  it("names each damaged settings file, its copy and the state it leaves", async () => {
    const notice = (kind: string, file: string, set_aside: string, reason = "") => ({
      kind,
      file,
      set_aside,
      reason,
      rows_recovered: 0,
      tables_recovered: 0,
      message: "…",
    });
    health.mockResolvedValue({
      notices: [
        notice(
          "cloud_sync_key_damaged",
          "/v/cloud_sync_key.bin",
          "/v/cloud_sync_key.bin.corrupt-5",
          "it holds 7 bytes instead of 32",
        ),
        notice("cloud_sync_key_damaged", "/v/cloud_sync_key.bin", "", "Permission denied"),
        notice("partners_damaged", "/c/partners.json", "/c/partners.json.corrupt-6"),
        notice("lan_bridge_damaged", "/v/lan_bridge.json", "/v/lan_bridge.json.corrupt-7"),
        notice("record_files_skipped", "/c/workspaces", "", "broken.json, zz.json"),
      ],
    });
    await render();
    await shown();
    const texts = [...dom.container.querySelectorAll("[data-testid=startup-notice]")].map((n) => n.textContent);
    const expected = [
      [
        "The sync passphrase's key file is damaged",
        "/v/cloud_sync_key.bin gives no key (it holds 7 bytes instead of 32); its bytes were set aside as /v/cloud_sync_key.bin.corrupt-5. Nothing is sealed",
      ],
      [
        "The sync passphrase's key file is damaged",
        "/v/cloud_sync_key.bin gives no key (Permission denied). Nothing is sealed",
      ],
      [
        "The partner list file was damaged",
        "(/c/partners.json) was set aside as /c/partners.json.corrupt-6. The partner list is empty",
      ],
      [
        "The LAN bridge settings were damaged",
        "as /v/lan_bridge.json.corrupt-7. The bridge is off, with its default settings",
      ],
      [
        "Damaged files left out",
        "Damaged files left out of /c/workspaces: broken.json, zz.json. They are left as they are",
      ],
    ];
    expect(texts).toHaveLength(expected.length);
    expected.forEach(([heading, sentence], at) => {
      expect(texts[at]).toContain(heading);
      expect(texts[at]).toContain(sentence);
    });
  });
});
