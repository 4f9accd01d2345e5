// The header's quick update: with the newest release already staged it installs it and restarts;
// otherwise it downloads, verifies and installs the offered release. The progress is read every
// 350 ms while it runs and its percentage shown while it downloads or verifies; the install's
// own words are told as a toast, then the update status is read again; a failure is told as
// "Update failed: <reason>".
import { useCallback, useEffect, useState } from "react";
import { api } from "./api";
import { inPageLanguage } from "../helpers/service-texts";
import { RELEASE_REPOSITORY } from "./build-settings";
import type { Release } from "../views/settings/update-rules";
import { errorText } from "../components/error-text";

const kProgressMs = 350;
const kShownPhases = new Set(["downloading", "verifying"]);

/** The percentage the header shows for a progress answer: only while it downloads or verifies. */
export function shownPercent(progress: { phase?: unknown; percent?: unknown } | null | undefined): number | null {
  if (!progress || !kShownPhases.has(String(progress.phase ?? ""))) return null;
  return typeof progress.percent === "number" ? progress.percent : null;
}

export function useQuickUpdate(
  updateStatus: Record<string, unknown> | null,
  showToast: (text: string) => void,
  trf: (hu: string, en: string, args: readonly unknown[]) => string,
  onStatus: (status: Record<string, unknown>) => void,
): { running: boolean; percent: number | null; ready: boolean; run: () => void } {
  const [running, setRunning] = useState(false);
  const [percent, setPercent] = useState<number | null>(null);
  const ready =
    typeof updateStatus?.staged_version === "string" && updateStatus.staged_version === updateStatus.latest_version;
  useEffect(() => {
    if (!running) return;
    const timer = window.setInterval(
      () =>
        void api.updatesProgress().then(
          (progress: { phase?: string; percent?: number } | null) => setPercent(shownPercent(progress)),
          () => undefined,
        ),
      kProgressMs,
    );
    return () => window.clearInterval(timer);
  }, [running]);
  const run = useCallback(() => {
    if (running || !updateStatus) return;
    setRunning(true);
    setPercent(null);
    const work = async (): Promise<{ detail?: unknown } | null> => {
      if (ready) return api.updatesApplyStaged();
      // the release rules come with the press, not with the frame
      const { installTarget, offeredRelease } = await import("../views/settings/update-rules");
      const release = offeredRelease(updateStatus.releases as Release[] | undefined);
      if (!release) return null;
      const { url, asset } = installTarget(
        release,
        String(updateStatus.repo || RELEASE_REPOSITORY),
        updateStatus.target as string | undefined,
      );
      return api.updatesInstall({ body: { download_url: url, asset_name: asset, tag: release.tag, silent: true } });
    };
    void work()
      .then(async (answer) => {
        if (typeof answer?.detail === "string" && answer.detail.trim() !== "") showToast(inPageLanguage(answer.detail));
        const status = await api.updatesStatus().catch(() => null);
        if (status && typeof status === "object") onStatus(status as Record<string, unknown>);
      })
      .catch((failure) => showToast(trf("Frissítési hiba: {0}", "Update failed: {0}", [errorText(failure)])))
      .finally(() => setRunning(false));
  }, [running, ready, updateStatus, showToast, trf, onStatus]);
  return { running, percent, ready, run };
}
