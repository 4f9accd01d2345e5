// An agent session's stored answers when no model answered it live.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts({}, [
  // An agent session's stored answer when no model answered it live: queued for a command-line
  // agent (its provider and the session), or the local model server could not be reached.
  [
    "MCP Session várólistán ({0}). A csatlakoztatott CLI/MCP agent (`quendrial_list_tasks` / session `{1}`) átveheti a feladatot és beküldheti a lépéseket a `quendrial_ingest_agent_tasks` toolon keresztül.",
    "MCP session queued ({0}). A connected CLI/MCP agent (`quendrial_list_tasks` / session `{1}`) can take over the task and send its steps through the `quendrial_ingest_agent_tasks` tool.",
  ],
  ["Az Ollama szerver nem elérhető ({0}): {1}", "The Ollama server is not reachable ({0}): {1}"],
  ["Az MLX szerver nem elérhető ({0}): {1}", "The MLX server is not reachable ({0}): {1}"],
]);
