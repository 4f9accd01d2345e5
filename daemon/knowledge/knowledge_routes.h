#pragma once
// The knowledge base's routes ("/api/brain/..."): documents, ingestion, watch rules and their
// runs, summaries and the compliance report; and the crawler loop that runs due watch rules.

#include "daemon/core/background_loops.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;
class RouteTable;

namespace http {
class Request;
}

http::HandlerResult brain_stats_handler(AppState& state, http::Request& request);
http::HandlerResult brain_docs_list_handler(AppState& state, http::Request& request);
http::HandlerResult brain_doc_get_handler(AppState& state, http::Request& request);
http::HandlerResult brain_doc_delete_handler(AppState& state, http::Request& request);
http::HandlerResult brain_doc_access_put_handler(AppState& state, http::Request& request);
http::HandlerResult brain_doc_rehydrate_handler(AppState& state, http::Request& request);
http::HandlerResult brain_doc_enrich_handler(AppState& state, http::Request& request);
http::HandlerResult brain_ingest_manual_handler(AppState& state, http::Request& request);
http::HandlerResult brain_ingest_folder_handler(AppState& state, http::Request& request);
http::HandlerResult brain_ingest_sources_handler(AppState& state, http::Request& request);
http::HandlerResult brain_ingest_queue_handler(AppState& state, http::Request& request);
http::HandlerResult brain_watchers_list_handler(AppState& state, http::Request& request);
http::HandlerResult brain_watchers_upsert_handler(AppState& state, http::Request& request);
http::HandlerResult brain_watchers_update_handler(AppState& state, http::Request& request);
http::HandlerResult brain_watchers_delete_handler(AppState& state, http::Request& request);
http::HandlerResult brain_watchers_run_handler(AppState& state, http::Request& request);
http::HandlerResult brain_compliance_report_handler(AppState& state, http::Request& request);

void mount_knowledge_routes(RouteTable& table);

// The crawler: every 60 s (the first pass one period after the start) it runs the due watch
// rules one after another.
BackgroundLoop brain_crawler_loop();

}  // namespace varmello::daemon
