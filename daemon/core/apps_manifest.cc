/*
 * Builds the app catalogue from a table fixed in the source and answers it as JSON. A table row
 * holds just what differs from app to app; the builder adds the fields all apps share and derives
 * the entry from the id. The handler reads neither the state nor the request, so nothing a client
 * sends changes the answer.
 */
#include "daemon/core/apps_manifest.h"

#include "daemon/core/config.h"

namespace varmello::daemon {

namespace {

// The views point at string literals, which live as long as the program. A row filled from a
// temporary string would leave them dangling; the permissions are owned by the row.
struct Row {
  std::string_view id;
  std::string_view name;
  std::vector<std::string> permissions;
};

}  // namespace

std::vector<QuendrialAppManifest> built_in_apps() {
  // The loop below appends row by row, so moving a row here moves it in the answer. Ids are not
  // checked for duplicates: two equal ids would give two manifests with the same entry.
  const std::vector<Row> rows = {
      {"varmello",
       "Varmello Commander",
       {"vfs:read", "vfs:write", "transfer:run", "vault:catalog"}},
      {"brindlet",
       "Brindlet — Okos Másoló & Tárhely-tervező",
       {"vfs:read", "vfs:write", "transfer:run", "vault:catalog"}},
      {"sync", "Varmello P2P Sync", {"sync:p2p", "vfs:read", "vfs:write"}},
      {"vault",
       "Quendrial Vault & 3-2-1 Catalog",
       {"vault:catalog", "vault:secrets", "auth:quendrial"}},
      {"drives", "Cobrelane — Meghajtókezelő & Adatleltár", {"vault:catalog", "vfs:read"}},
      {"lintorve", "Lintorve IDE & Dokumentumstúdió", {"vfs:read", "vfs:write"}},
      {"haldervinor", "Haldervinor — Projektek & Feladatok", {"vault:catalog", "vfs:read"}},
      {"murrowen",
       "Murrowen — Csapatkommunikáció, Hangátírás & Whiteboard",
       {"p2p:chat", "p2p:call", "notifications"}},
      {"corvastine",
       "Corvastine & Fennimar — Távoli Vezérlés & Szerverek",
       {"vfs:read", "vfs:write", "vault:secrets"}},
      {"wendolary", "Wendolary — Jegyzetek & Feladatlisták", {"vault:catalog"}},
      {"ruvellan", "Ruvellan — Automatizmusok & Ütemezés", {"vault:catalog", "sync:p2p"}},
      {"astrevina", "Astrevina — Felhő & FTP Kapcsolatok", {"vault:secrets", "vfs:read"}},
      {"jorrimund",
       "Jorrimund — Gépközi Feladat-sor & PQ Vak Feldolgozás",
       {"sync:p2p", "vault:catalog"}},
      {"ustervane", "Ustervaine — Helyi LLM, Kép & Videó Modellek", {"vfs:read", "vfs:write"}},
      {"benthalursia",
       "Benthalursia — Cégek, Emberek, Agentek & Szervezetek",
       {"vault:catalog", "p2p:chat"}},
      {"hub",
       "Zozuz Hub — Gwendorel, Benthalursia, Marbellioth & Quorvanel",
       {"auth:quendrial", "vfs:read"}},
  };
  std::vector<QuendrialAppManifest> apps;
  apps.reserve(rows.size());
  for (const Row& row : rows) {
    // The fields must stay in the order the struct declares them, as designated initializers
    // require. The id becomes a std::string before it is joined, because a literal and a
    // string_view have no common +; "sync" gives the entry "?app=sync".
    apps.push_back(QuendrialAppManifest{.id = std::string(row.id),
                                        .name = std::string(row.name),
                                        .kind = "app",
                                        .tier = "free",
                                        .version = std::string(kProgramVersion),
                                        .entry = "?app=" + std::string(row.id),
                                        .permissions = row.permissions,
                                        .status = "active"});
  }
  return apps;
}

http::HandlerResult apps_manifest_handler(AppState&, http::Request&) {
  co_return http::json_response(built_in_apps());
}

}  // namespace varmello::daemon
