#include "daemon/knowledge/knowledge_routes.h"

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"

namespace varmello::daemon {

VARMELLO_START_UP_CODE void mount_knowledge_routes(RouteTable& table) {
  table.get("brain_stats", "/api/brain/stats", brain_stats_handler)
      .get("brain_docs_list", "/api/brain/docs", brain_docs_list_handler)
      .get("brain_doc_get", "/api/brain/docs/{id}", brain_doc_get_handler)
      .del("brain_doc_delete", "/api/brain/docs/{id}", brain_doc_delete_handler)
      .put("brain_doc_access_put", "/api/brain/docs/{id}/access", brain_doc_access_put_handler)
      .post("brain_doc_rehydrate", "/api/brain/docs/{id}/rehydrate", brain_doc_rehydrate_handler)
      .post("brain_doc_enrich", "/api/brain/docs/{id}/enrich", brain_doc_enrich_handler)
      .post("brain_ingest_manual", "/api/brain/ingest/manual", brain_ingest_manual_handler)
      .post("brain_ingest_folder", "/api/brain/ingest/folder", brain_ingest_folder_handler)
      .post("brain_ingest_sources", "/api/brain/ingest/sources", brain_ingest_sources_handler)
      .post("brain_ingest_queue", "/api/brain/ingest/queue", brain_ingest_queue_handler)
      .get("brain_watchers_list", "/api/brain/watchers", brain_watchers_list_handler)
      .post("brain_watchers_upsert", "/api/brain/watchers", brain_watchers_upsert_handler)
      .put("brain_watchers_update", "/api/brain/watchers/{id}", brain_watchers_update_handler)
      .del("brain_watchers_delete", "/api/brain/watchers/{id}", brain_watchers_delete_handler)
      .post("brain_watchers_run", "/api/brain/watchers/{id}/run", brain_watchers_run_handler)
      .get("brain_compliance_report", "/api/brain/compliance-report",
           brain_compliance_report_handler);
}

}  // namespace varmello::daemon
