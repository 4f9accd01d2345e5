import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { english, englishWith } from "../../i18n/fixed-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { SafetyCentre } from "./DriveCentres";
import type { DrivesModel } from "./useDrives";
import { redReport, safetyItem } from "./safety-report.test-support";

const dom = mountedRoot();

const item = (name: string, mounts: Array<string | undefined>) =>
  safetyItem(name, {
    rel_path: `docs/${name}`,
    size: 10,
    copy_count: mounts.length,
    locations: mounts.map((mount_path, index) => ({ volume_id: `v${index}`, volume_label: `V${index}`, mount_path })),
  });

const kReport = redReport([item("a.pdf", [undefined, "/media/usb"]), item("b.pdf", [undefined])]);

describe("the 3-2-1 centre", () => {
  it("hands a file's first location with a mount path to smart copy", async () => {
    const openSmartCopy = vi.fn();
    const model = {
      tr: english,
      trf: englishWith,
      safety: kReport,
      showSafety: true,
      safetyFilter: "red",
      chooseSafetyFilter: vi.fn(),
      loadSafety: vi.fn(),
      openSmartCopy,
    } as unknown as DrivesModel;
    await act(async () => dom.root.render(<SafetyCentre model={model} />));
    const buttons = dom.container.querySelectorAll<HTMLButtonElement>('[data-testid="dv-safety-copy"]');
    expect(buttons).toHaveLength(1);
    await act(async () => buttons[0].click());
    expect(openSmartCopy).toHaveBeenCalledWith("/media/usb");
  });
});
