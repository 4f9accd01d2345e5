// The words for the actions of the audit chain ("role_created", "vault_unlocked"), which the
// role history and the vault's audit table show: each in the page's language, and an action the
// table does not know read as words, never as its code.
import { stateNames } from "./state-names";

export const AUDIT_ACTION_WORDS: Readonly<Record<string, readonly [string, string]>> = {
  role_created: ["Szerepkör létrehozva", "Role created"],
  role_updated: ["Szerepkör módosítva", "Role updated"],
  role_deleted: ["Szerepkör törölve", "Role deleted"],
  role_assigned: ["Szerepkör hozzárendelve", "Role assigned"],
  role_assignment_revoked: ["Hozzárendelés visszavonva", "Role assignment revoked"],
  partner_grant_created: ["Partner-hozzáférés létrehozva", "Partner grant created"],
  partner_grant_revoked: ["Partner-hozzáférés visszavonva", "Partner grant revoked"],
  partner_grant_deleted: ["Partner-hozzáférés törölve", "Partner grant deleted"],
  partner_tunnel_joined: ["Csatlakozás partnermappához", "Partner folder joined"],
  remote_machine_admin_update: ["Távoli gép módosítása elküldve", "Remote machine update sent"],
  remote_machine_admin_applied: ["Távoli módosítás alkalmazva", "Remote update applied"],
  vault_initialized: ["Trezor létrehozva", "Vault initialised"],
  vault_unlocked: ["Trezor feloldva", "Vault unlocked"],
  vault_locked: ["Trezor zárolva", "Vault locked"],
  vault_unlock_failed: ["Sikertelen feloldás", "Unlock failed"],
  vault_auto_lock_updated: ["Automatikus zárolás módosítva", "Auto-lock changed"],
  vault_secret_stored: ["Titok mentve", "Secret stored"],
  vault_secret_revealed: ["Titok megjelenítve", "Secret revealed"],
  vault_secret_deleted: ["Titok törölve", "Secret deleted"],
  vault_container_sealed: ["Konténer lezárva", "Container sealed"],
  vault_container_opened: ["Konténer kibontva", "Container opened"],
  vault_container_deleted: ["Konténer törölve", "Container deleted"],
  vault_backup_created: ["Trezormentés készült", "Vault backup created"],
  vault_backup_folder_set: ["Mentési mappa beállítva", "Backup folder set"],
  cloud_sync_key_updated: ["Felhőszinkron kulcsa módosítva", "Cloud sync key changed"],
  sync_key_rotated: ["Szinkronkulcs cserélve", "Sync key rotated"],
  sync_permission_updated: ["Szinkron-jogosultság módosítva", "Sync permission changed"],
  file_saved: ["Fájl mentve", "File saved"],
  file_renamed: ["Fájl átnevezve", "File renamed"],
  file_deleted: ["Fájl törölve", "File deleted"],
  transfer_started: ["Átvitel elindítva", "Transfer started"],
  transfer_deleted: ["Átvitel törölve", "Transfer deleted"],
  drive_scanned: ["Meghajtó beolvasva", "Drive scanned"],
  brain_doc_ingested: ["Dokumentum a tudásbázisban", "Document ingested"],
  brain_doc_deleted: ["Dokumentum törölve", "Document deleted"],
  brain_doc_access_updated: ["Dokumentum hozzáférése módosítva", "Document access changed"],
  brain_search: ["Keresés a tudásbázisban", "Knowledge base search"],
  queue_job_created: ["Feladat létrehozva", "Job created"],
  queue_job_executed: ["Feladat lefutott", "Job executed"],
  connect_channel_created: ["Csatorna létrehozva", "Channel created"],
  connect_channel_updated: ["Csatorna módosítva", "Channel updated"],
  connect_channel_deleted: ["Csatorna törölve", "Channel deleted"],
  connect_message_sent: ["Üzenet elküldve", "Message sent"],
  monitor_rules_updated: ["Riasztási szabályok módosítva", "Alert rules changed"],
  monitor_process_terminated: ["Folyamat leállítva", "Process ended"],
  tessorin_envelope_created: ["Aláírási csomag létrehozva", "Signing envelope created"],
  tessorin_envelope_sent: ["Aláírási csomag kiküldve", "Signing envelope sent"],
  tessorin_signed_local: ["Helyben aláírva", "Signed locally"],
  mcp_access_denied: ["MCP hozzáférés megtagadva", "MCP access denied"],
  agent_approval_requested: ["Jóváhagyás kérve", "Approval requested"],
  agent_approval_decided: ["Jóváhagyás eldöntve", "Approval decided"],
};

/** The Hungarian and English words for an action of the audit chain. */
export function auditActionNames(code: string): readonly [string, string] {
  return AUDIT_ACTION_WORDS[code] ?? stateNames(code);
}

/** An action of the audit chain in the page's language, through its `tr`. */
export function auditActionText(code: string, tr: (hu: string, en: string) => string): string {
  const [hu, en] = auditActionNames(code);
  return tr(hu, en);
}
