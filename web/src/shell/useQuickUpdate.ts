// The header's quick update: with the newest release already staged it installs it and restarts;
// otherwise it downloads, verifies and installs the offered release. The progress is read every
// 300 ms while it runs; a failure is told as a toast.
import { useCallback, useEffect, useState } from "react";
import { api } from "./api";
import { RELEASE_REPOSITORY } from "./build-settings";
import { installTarget, offeredRelease, type Release } from "../views/settings/update-rules";

export function useQuickUpdate(
  updateStatus: Record<string, unknown> | null,
  showToast: (text: string) => void,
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
          (progress: { percent?: number } | null) =>
            setPercent(typeof progress?.percent === "number" ? progress.percent : null),
          () => undefined,
        ),
      300,
    );
    return () => window.clearInterval(timer);
  }, [running]);
  const run = useCallback(() => {
    if (running || !updateStatus) return;
    setRunning(true);
    setPercent(null);
    const work = async () => {
      if (ready) {
        await api.updatesApplyStaged();
        return;
      }
      const release = offeredRelease(updateStatus.releases as Release[] | undefined);
      if (!release) return;
      const { url, asset } = installTarget(
        release,
        String(updateStatus.repo || RELEASE_REPOSITORY),
        updateStatus.target as string | undefined,
      );
      await api.updatesInstall({ body: { download_url: url, asset_name: asset, tag: release.tag, silent: true } });
    };
    void work()
      .catch((failure) => showToast(String((failure as Error)?.message ?? failure)))
      .finally(() => setRunning(false));
  }, [running, ready, updateStatus, showToast]);
  return { running, percent, ready, run };
}
