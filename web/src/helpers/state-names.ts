// The words for the states, kinds and levels that the service sends as codes ("queued",
// "local_llm", "confidential"): each has its Hungarian and English text, so a page never shows a
// raw code; an unknown code reads as words ("some_new_state" as "Some new state").

const kNames: Record<string, readonly [string, string]> = {
  all: ["Mind", "All"],
  local_file: ["Helyi fájl", "Local file"],
  contract: ["Szerződés", "Contract"],
  queued: ["Sorban áll", "Queued"],
  pending: ["Függőben", "Pending"],
  approved: ["Jóváhagyva", "Approved"],
  rejected: ["Elutasítva", "Rejected"],
  running: ["Fut", "Running"],
  paused: ["Szüneteltetve", "Paused"],
  completed: ["Kész", "Completed"],
  completed_with_errors: ["Kész, hibákkal", "Completed with errors"],
  failed: ["Sikertelen", "Failed"],
  cancelled: ["Megszakítva", "Cancelled"],
  canceled: ["Megszakítva", "Cancelled"],
  blocked: ["Letiltva", "Blocked"],
  ingested: ["Feldolgozva", "Ingested"],
  assigned: ["Kiosztva", "Assigned"],
  done: ["Kész", "Done"],
  active: ["Aktív", "Active"],
  inactive: ["Inaktív", "Inactive"],
  idle: ["Tétlen", "Idle"],
  online: ["Online", "Online"],
  offline: ["Offline", "Offline"],
  connected: ["Kapcsolódva", "Connected"],
  disconnected: ["Nincs kapcsolat", "Disconnected"],
  error: ["Hiba", "Error"],
  unauthorized: ["Nincs jogosultság", "Unauthorized"],
  ok: ["Rendben", "OK"],
  warning: ["Figyelmeztetés", "Warning"],
  live_dispatch: ["Élő kiosztás", "Live dispatch"],
  local_llm: ["Helyi LLM", "Local LLM"],
  cli: ["Parancssori program", "Command-line program"],
  mcp_client: ["MCP kliens", "MCP client"],
  ai_api: ["AI API", "AI API"],
  ssh_key: ["SSH kulcs", "SSH key"],
  folder_key: ["Mappa kulcs (VL-FLD)", "Folder key (VL-FLD)"],
  server_cred: ["Szerver hozzáférés", "Server credential"],
  direct: ["Közvetlen", "Direct"],
  os_sandbox: ["Rendszer-homokozó", "OS sandbox"],
  container: ["Konténer", "Container"],
  mlx_lm: ["MLX LM", "MLX LM"],
  public: ["Nyilvános", "Public"],
  internal: ["Belső", "Internal"],
  restricted: ["Korlátozott", "Restricted"],
  confidential: ["Bizalmas", "Confidential"],
  secret: ["Titkos", "Secret"],
  markdown_pii_anonymize: ["Markdown anonimizálás (PII)", "Markdown PII anonymisation"],
  photo_ai_batch: ["Fotók AI-feldolgozása", "Photo AI batch"],
  video_transcode: ["Videó átkódolása", "Video transcoding"],
  audio_transcribe: ["Hang leiratozása", "Audio transcription"],
  llm_batch: ["LLM kötegelt feladat", "LLM batch"],
  embedding: ["Beágyazás (embedding)", "Embedding"],
  own_machines: ["Saját gépek", "Own machines"],
  rented_enclave: ["Bérelt enklávé", "Rented enclave"],
  vurad_network: ["Vurad hálózat", "Vurad network"],
};

/** The Hungarian and English words for a code the service sends. */
export function stateNames(code: string): readonly [string, string] {
  const known = kNames[code] ?? kNames[code.toLowerCase()];
  if (known) return known;
  const words = code.replace(/[_-]+/g, " ").trim();
  const text = words === "" ? code : words[0].toUpperCase() + words.slice(1);
  return [text, text];
}

/** A code in the page's language, through its `tr`. */
export function stateText(code: string, tr: (hu: string, en: string) => string): string {
  const [hu, en] = stateNames(code);
  return tr(hu, en);
}
