import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { deferred, settled } from "../../helpers/deferred.test-support";
import type { CatalogBackupDto, CatalogBackupStatusDto } from "../../generated/records";

// The service as the panel sees it: the status it answers, the folders it was sent, and the
// backup request the test settles when it chooses.
let status: CatalogBackupStatusDto = { folder: null, running: null, last: null };
const folders: Array<string | null> = [];
let backup = deferred<CatalogBackupDto>();
let backups = 0;
vi.mock("../../shell/api", () => ({
  api: {
    vaultBackupGet: async () => status,
    vaultBackupPut: async ({ body }: { body: { folder: string | null } }) => {
      folders.push(body.folder);
      if (body.folder === "relative") {
        throw new Error(
          "A biztonsági mentések mappája teljes elérési út legyen, / jellel az elején (The backup folder must be a full path starting with /)",
        );
      }
      status = { ...status, folder: body.folder };
      return status;
    },
    vaultBackupNow: () => {
      backups += 1;
      return backup.promise;
    },
  },
}));

const { VaultBackupPanel } = await import("./VaultBackupPanel");
const dom = mountedRoot({ clearStorage: true });
const byTestId = <T extends Element = HTMLElement>(id: string) =>
  dom.container.querySelector<T>(`[data-testid="${id}"]`)!;
const line = (id: string) => byTestId(id)?.textContent ?? "";
const click = (id: string) => act(async () => byTestId<HTMLButtonElement>(id).click());

beforeEach(() => {
  status = { folder: null, running: null, last: null };
  folders.length = 0;
  backup = deferred<CatalogBackupDto>();
  backups = 0;
});

describe("the vault backup panel", () => {
  it("asks for a folder first, then backs up into it and says where", async () => {
    await renderInLanguage(dom, "en", <VaultBackupPanel />);
    await settled();
    expect(byTestId<HTMLButtonElement>("vault-backup-now").disabled).toBe(true);
    expect(line("vault-backup-hint")).toBe("Choose the backup folder first.");

    typeInto(byTestId<HTMLInputElement>("vault-backup-folder"), " /media/usb/backups ");
    await click("vault-backup-save-folder");
    await vi.waitFor(() => expect(line("vault-backup-status")).toBe("Backup folder saved."));
    expect(folders).toEqual(["/media/usb/backups"]);
    expect(byTestId<HTMLButtonElement>("vault-backup-now").disabled).toBe(false);

    await click("vault-backup-now");
    expect(backups).toBe(1);
    expect(line("vault-backup-progress")).toBe("Backing up…");
    const made = {
      path: "/media/usb/backups/quendrial-backup-20270101-120000",
      size_bytes: 3 * 1024 * 1024,
      created_at_ms: 1,
    };
    status = { ...status, last: made };
    await act(async () => backup.resolve(made));
    await vi.waitFor(() =>
      expect(line("vault-backup-status")).toBe(
        "Vault backup made: /media/usb/backups/quendrial-backup-20270101-120000 (3.0 MB)",
      ),
    );
    expect(byTestId("vault-backup-progress")).toBeNull();
    expect(byTestId("vault-backup-last")).toBeNull();
  });

  it("names the last backup the service made when it opens", async () => {
    const made = { path: "/backups/quendrial-backup-20270101-120000", size_bytes: 1, created_at_ms: 1 };
    status = { folder: "/backups", running: null, last: made };
    await renderInLanguage(dom, "hu", <VaultBackupPanel />);
    await settled();
    expect(line("vault-backup-last")).toBe("Utolsó mentés: /backups/quendrial-backup-20270101-120000");
    expect(byTestId("vault-backup-hint")).toBeNull();
  });

  it("shows the copy's progress while the backup runs", async () => {
    vi.useFakeTimers();
    try {
      status = { folder: "/backups", running: null, last: null };
      await renderInLanguage(dom, "en", <VaultBackupPanel />);
      await act(async () => await vi.advanceTimersByTimeAsync(0));
      await click("vault-backup-now");
      status = { ...status, running: { copied_pages: 250, total_pages: 1000 } };
      await act(async () => await vi.advanceTimersByTimeAsync(500));
      expect(line("vault-backup-progress")).toBe("Backing up: 25%");
    } finally {
      vi.useRealTimers();
    }
  });

  it("says in the interface language why nothing was done", async () => {
    status = { folder: "/backups", running: null, last: null };
    await renderInLanguage(dom, "hu", <VaultBackupPanel />);
    await settled();
    expect(byTestId<HTMLInputElement>("vault-backup-folder").value).toBe("/backups");
    await click("vault-backup-now");
    await act(async () => backup.reject(new Error("Megtelt a lemez (The disk is full): database or disk is full")));
    await vi.waitFor(() =>
      expect(line("vault-backup-error")).toBe("Megtelt a lemez (The disk is full): database or disk is full"),
    );
    expect(byTestId("vault-backup-status")).toBeNull();

    typeInto(byTestId<HTMLInputElement>("vault-backup-folder"), "relative");
    await click("vault-backup-save-folder");
    await vi.waitFor(() => expect(line("vault-backup-error")).toContain("teljes elérési út"));
    // An empty folder clears the choice.
    typeInto(byTestId<HTMLInputElement>("vault-backup-folder"), "  ");
    await click("vault-backup-save-folder");
    await vi.waitFor(() => expect(line("vault-backup-status")).toBe("A biztonsági mentések mappája törölve."));
    expect(folders).toEqual(["relative", null]);
    expect(byTestId<HTMLButtonElement>("vault-backup-now").disabled).toBe(true);
  });
});
