// The smart-copy services record: the transfer, audit, backup, preset, inbox and desktop
// integration calls that the copy views share. It is a context whose default value is the record
// itself, so every view reaches the same calls without a provider.
import { createContext, useContext } from "react";
import { api } from "./api";
import { transferAuditCsvUrl, transferErrorsCsvUrl } from "./addresses";
import { openAppWindow } from "./bridge/commands";

/** The transfer options a new job gets for every option the caller leaves out. */
export const TRANSFER_OPTION_DEFAULTS = {
  concurrency: 4,
  max_retries: 1,
  stop_on_error: false,
  preserve_timestamps: true,
  skip_hidden_system: false,
  exclude_patterns: [] as string[],
  bandwidth_limit_mbps: 0,
  sync_state_to_cloud: false,
};

/** The audit reads and the audit CSV address take at most this many rows. */
export const TRANSFER_AUDIT_LIMIT = 250;

type Body = Record<string, unknown>;

/** A create request with the option defaults filled in, when it carries options at all. */
export function withOptionDefaults(request: Body): Body {
  const options = request.options;
  if (options === undefined || options === null || typeof options !== "object") return request;
  return { ...request, options: { ...TRANSFER_OPTION_DEFAULTS, ...(options as Body) } };
}

export interface TransferServices {
  planBrindlet: (request: Body) => Promise<unknown>;
  createTransfer: (request: Body) => Promise<unknown>;
  continueTransfer: (id: string, request?: Body) => Promise<unknown>;
  restartTransfer: (id: string) => Promise<unknown>;
  deleteTransfer: (id: string) => Promise<unknown>;
  mergedAudit: () => Promise<unknown>;
  syncAuditToCloud: () => Promise<unknown>;
  listCloudBackups: () => Promise<unknown>;
  restoreCloudBackup: (id: string) => Promise<unknown>;
  deleteCloudBackup: (id: string) => Promise<unknown>;
  backupJobToCloud: (id: string) => Promise<unknown>;
  errorsCsvUrl: (id: string) => Promise<string>;
  auditCsvUrl: () => Promise<string>;
  listPresets: () => Promise<unknown>;
  savePreset: (preset: Body) => Promise<unknown>;
  deletePreset: (id: string) => Promise<unknown>;
  /** Takes the waiting hand-over; with `peek` it is read and left for another window. */
  consumeBrindletInbox: (peek?: boolean) => Promise<unknown>;
  pushBrindletInbox: (payload: Body) => Promise<unknown>;
  consumeModuleInbox: (appId: string) => Promise<unknown>;
  desktopIntegration: () => Promise<unknown>;
  installDesktopIntegration: () => Promise<unknown>;
  openStandaloneWindow: (appId: string, title: string) => Promise<void>;
}

export const transferServices: TransferServices = {
  planBrindlet: (request) => api.brindletPlan({ body: request }),
  createTransfer: (request) => api.createTransfer({ body: withOptionDefaults(request) }),
  continueTransfer: (id, request = {}) => api.continueTransfer(id, { body: request }),
  restartTransfer: (id) => api.restartTransfer(id),
  deleteTransfer: (id) => api.deleteTransfer(id),
  mergedAudit: () => api.transfersAuditCloudList({ query: { limit: TRANSFER_AUDIT_LIMIT } }),
  syncAuditToCloud: () => api.transfersAuditCloudSync({ body: {} }),
  listCloudBackups: () => api.transferCloudBackupsList(),
  restoreCloudBackup: (id) => api.transferCloudBackupRestore(id),
  deleteCloudBackup: (id) => api.transferCloudBackupDelete(id),
  backupJobToCloud: (id) => api.transferCloudBackup(id),
  errorsCsvUrl: (id) => transferErrorsCsvUrl(id),
  auditCsvUrl: () => transferAuditCsvUrl(TRANSFER_AUDIT_LIMIT),
  listPresets: () => api.brindletPresetsList(),
  savePreset: (preset) => api.brindletPresetsSave({ body: preset }),
  deletePreset: (id) => api.brindletPresetsDelete(id),
  consumeBrindletInbox: (peek = false) => api.brindletInboxGet(peek ? { query: { peek: true } } : {}),
  pushBrindletInbox: (payload) => api.brindletInboxPush({ body: payload }),
  consumeModuleInbox: (appId) => api.passInboxGet(appId),
  desktopIntegration: () => api.brindletOsIntegrationStatus(),
  installDesktopIntegration: () => api.brindletOsIntegrationInstall(),
  openStandaloneWindow: (appId, title) => openAppWindow(appId, title),
};

export const TransferServicesContext = createContext<TransferServices>(transferServices);

export function useTransferServices(): TransferServices {
  return useContext(TransferServicesContext);
}
