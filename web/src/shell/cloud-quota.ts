// The cloud quota while signed in: fetched at once and every 60 seconds while the page is
// visible; a failure keeps the last answer; signing out clears it.
import { useEffect, useState } from "react";
import { api, hasRoute } from "./api";

export interface CloudQuota {
  connected: boolean;
  totalBytes: number;
  usedBytes: number | null;
  /** The plan's name, when the cloud gives one. */
  planLabel?: string;
}

/** The figures of a quota answer: only a connected answer counts. */
export function quotaFigures(answer: unknown): CloudQuota {
  const value = (answer ?? {}) as Record<string, unknown>;
  if (value.connected !== true) return { connected: false, totalBytes: 0, usedBytes: null };
  const total = Number(value.totalQuotaBytes ?? 0);
  const used = typeof value.usedBytes === "number" ? value.usedBytes : null;
  const plan = typeof value.planLabel === "string" ? value.planLabel.trim() : "";
  return {
    connected: true,
    totalBytes: Number.isFinite(total) && total > 0 ? total : 0,
    usedBytes: used,
    ...(plan ? { planLabel: plan } : {}),
  };
}

/** The quota's percent, or null without a connected answer, a total or a used figure. */
export function quotaPercent(quota: CloudQuota | null): number | null {
  if (!quota?.connected || quota.totalBytes <= 0 || quota.usedBytes === null) return null;
  return Math.min(100, Math.round((quota.usedBytes / quota.totalBytes) * 100));
}

export function useCloudQuota(signedInUser: string | null): CloudQuota | null {
  const [quota, setQuota] = useState<CloudQuota | null>(null);
  useEffect(() => {
    if (!signedInUser || !hasRoute("vurad_quota")) {
      setQuota(null);
      return;
    }
    let live = true;
    const load = () => {
      if (document.visibilityState === "hidden") return;
      void api.vuradQuota().then(
        (answer: unknown) => live && setQuota(quotaFigures(answer)),
        () => undefined,
      );
    };
    load();
    const timer = window.setInterval(load, 60_000);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [signedInUser]);
  return quota;
}
