import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { chooseFiles } from "../../helpers/view-events.test-support";
import { encryptBackup } from "./zk-backup";

const profile = { theme: "dark", etag: '"e1"' };
const steps: string[] = [];
const downloads: Array<{ name: string; text: string; mime: string }> = [];
vi.mock("../../shell/api", () => ({
  api: {
    profileGet: async () => {
      steps.push("read");
      return profile;
    },
  },
}));
vi.mock("../../shell/profile-document", () => ({
  flushProfilePatches: async () => {
    steps.push("flush");
  },
}));
vi.mock("../../helpers/saveFile", () => ({
  downloadText: (name: string, text: string, mime: string) => downloads.push({ name, text, mime }),
}));

const { BackupPanel } = await import("./BackupPanel");
const dom = mountedRoot({ clearStorage: true });
const byTestId = <T extends Element = HTMLElement>(id: string) =>
  dom.container.querySelector<T>(`[data-testid="${id}"]`)!;
const line = (id: string) => byTestId(id)?.textContent ?? "";

// A chosen file as the panel reads it (jsdom's files have no text()).
const chooseFile = (text: string) =>
  chooseFiles(byTestId<HTMLInputElement>("zk-import"), [{ name: "backup.qvvault.json", text: async () => text }]);

beforeEach(() => {
  steps.length = 0;
  downloads.length = 0;
});

describe("the backup panel", () => {
  it("writes waiting changes, then downloads the encrypted document under the day's name", async () => {
    await renderInLanguage(dom, "en", <BackupPanel />);
    typeInto(byTestId<HTMLInputElement>("zk-passphrase"), "long enough");
    await act(async () => byTestId<HTMLButtonElement>("zk-export").click());
    await vi.waitFor(() => expect(downloads).toHaveLength(1));
    expect(steps).toEqual(["flush", "read"]);
    const [{ name, text, mime }] = downloads;
    expect(name).toBe(`quendrial-zk-backup-${JSON.parse(text).created_at.slice(0, 10)}.qvvault.json`);
    expect(mime).toBe("application/json");
    expect(line("zk-status")).toBe("Encrypted Zero-Knowledge backup downloaded!");
  });

  it("tells a short passphrase in the interface language and downloads nothing", async () => {
    await renderInLanguage(dom, "hu", <BackupPanel />);
    typeInto(byTestId<HTMLInputElement>("zk-passphrase"), " 12345 ");
    await act(async () => byTestId<HTMLButtonElement>("zk-export").click());
    await vi.waitFor(() =>
      expect(line("zk-error")).toBe("Adj meg legalább 6 karakteres jelszót a Zero-Knowledge titkosításhoz."),
    );
    expect(downloads).toEqual([]);
  });

  it("restores a file through the given save, and tells a wrong passphrase", async () => {
    const saved: unknown[] = [];
    const file = await encryptBackup(profile, "right passphrase");
    await renderInLanguage(dom, "en", <BackupPanel onSave={async (doc) => saved.push(doc)} />);
    typeInto(byTestId<HTMLInputElement>("zk-passphrase"), "wrong passphrase");
    await chooseFile(file);
    await vi.waitFor(() => expect(line("zk-error")).toBe("Decryption failed — check your passphrase."));
    expect(saved).toEqual([]);
    typeInto(byTestId<HTMLInputElement>("zk-passphrase"), "right passphrase");
    await chooseFile(file);
    await vi.waitFor(() => expect(line("zk-status")).toBe("Zero-Knowledge backup decrypted and restored!"));
    expect(saved).toEqual([profile]);
    expect(line("zk-error")).toBe("");
  });

  it("shows the save's own error text when the restored document is refused", async () => {
    const file = await encryptBackup(profile, "right passphrase");
    const refuse = async () => {
      throw new Error("disk full");
    };
    await renderInLanguage(dom, "en", <BackupPanel onSave={refuse} />);
    typeInto(byTestId<HTMLInputElement>("zk-passphrase"), "right passphrase");
    await chooseFile(file);
    await vi.waitFor(() => expect(line("zk-error")).toBe("disk full"));
  });

  it("starts folded when collapsible and waits while the surrounding view is busy", async () => {
    await renderInLanguage(dom, "en", <BackupPanel collapsible busy />);
    expect(byTestId("zk-export")).toBeNull();
    await act(async () => byTestId<HTMLButtonElement>("zk-toggle").click());
    expect(byTestId<HTMLButtonElement>("zk-export").disabled).toBe(true);
    expect(byTestId<HTMLInputElement>("zk-import").disabled).toBe(true);
  });
});
