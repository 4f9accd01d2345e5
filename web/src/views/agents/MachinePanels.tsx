// What the machine scan found, as the agents view shows it: the overview's counters, the strip
// of local model servers and the desktop AI apps; the models tab with the server addresses and
// the model table; the files tab with the agent instruction, skill and configuration files.
import { Cpu, FileText, FolderOpen, HardDrive, Play, Server } from "lucide-react";
import type { ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { isEnterToSend } from "../../helpers/keyboard";
import { formatBytes } from "../../helpers/format";
import { isReadyAgent, type Agent } from "./agent-rules";
import {
  filterFiles,
  filterModels,
  workspaceFileTarget,
  type LocalModel,
  type MachineScan,
  type WorkspaceFile,
} from "./scan-rules";
import { parentFolderLocation, toLocation } from "../picker/paths";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { FormCard } from "./FormCard";
import { IconButton } from "../../components/IconButton";
import type { SelectOption } from "../../components/Select";
import { FILE_KIND_LABELS, labelledOptions, labelOf, MODEL_CATEGORY_LABELS } from "./agent-code-labels";
import { LabelledTextInput } from "../../components/LabelledText";
import { LocalNetworkHint } from "../../components/LocalNetworkHint";
import { valueOptions, withAllOption } from "../../components/select-options";

type Servers = { ollama: string; mlx: string; lmstudio: string };

/** A table's filters: the search box, then a drop-down for each other field of the filter. */
function FilterRow<F extends Record<string, string> & { search: string }>(props: {
  searchTestId: string;
  placeholder: string;
  filter: F;
  onFilter: (filter: F) => void;
  /** The drop-downs' choices by filter field, each named in the page's language. */
  choices: Partial<Record<keyof F, SelectOption<string>[]>>;
}) {
  const { filter, onFilter } = props;
  return (
    <div className="ag-row">
      <TextInput
        testId={props.searchTestId}
        placeholder={props.placeholder}
        value={filter.search}
        onValue={(value) => onFilter({ ...filter, search: value })}
      />
      {Object.entries(props.choices).map(([key, choices]) => (
        <Select
          key={key}
          value={filter[key]}
          onChange={(value) => onFilter({ ...filter, [key]: value })}
          options={choices ?? []}
        />
      ))}
    </div>
  );
}

export function ServerStrip({ scan }: { scan: MachineScan | null }) {
  const { trf } = useI18n();
  if (!scan?.live_servers.length) return null;
  return (
    <div className="ag-row" data-testid="ag-servers">
      {scan.live_servers.map((server) => (
        <span
          key={server.id}
          className={`ag-chip${server.online ? "" : " subtle"}`}
          data-testid="ag-server"
          title={server.url}
        >
          <Server size={11} /> {server.name} ·{" "}
          {server.online
            ? trf("Fut · {0} modell", "Running · {0} models", [server.model_count])
            : trf("Áll · {0} lemezen", "Stopped · {0} on disk", [server.model_count])}
        </span>
      ))}
    </div>
  );
}

export function ScanCounters(props: { agents: Agent[]; scan: MachineScan | null; onReady: () => void }) {
  const { tr } = useI18n();
  const { agents, scan } = props;
  const models = scan?.local_models ?? [];
  const totalSize = models.reduce((sum, model) => sum + model.size_bytes, 0);
  const counters: Array<{ icon: ReactNode; label: string; value: string; testId?: string }> = [
    {
      icon: <Cpu size={11} />,
      label: tr("Helyi modellek", "Local models"),
      value: `${models.length} · ${formatBytes(totalSize)}`,
      testId: "ag-counter-models",
    },
    {
      icon: <HardDrive size={11} />,
      label: tr("Asztali appok és agent mappák", "Desktop apps and agent folders"),
      value: `${scan?.installed_apps.length ?? 0} · ${scan?.agent_homes.length ?? 0}`,
    },
    {
      icon: <FileText size={11} />,
      label: tr("Agent fájlok", "Workspace files"),
      value: String(scan?.workspace_files.length ?? 0),
      testId: "ag-counter-files",
    },
  ];
  return (
    <div className="ag-counters" data-testid="ag-counters">
      <button className="ag-node" onClick={props.onReady}>
        <span className="ag-muted small">{tr("Kész agentek", "Ready agents")}</span>
        <strong data-testid="ag-counter-ready">
          {agents.filter(isReadyAgent).length} / {agents.length}
        </strong>
      </button>
      {counters.map((counter) => (
        <div key={counter.label} className="ag-node">
          <span className="ag-muted small">
            {counter.icon} {counter.label}
          </span>
          <strong data-testid={counter.testId}>{counter.value}</strong>
        </div>
      ))}
    </div>
  );
}

export function ModelsTab(props: {
  scan: MachineScan | null;
  /** The machine could not be read (the view says why): no "No local model." */
  readFailed?: boolean;
  servers: Servers;
  onServers: (servers: Servers) => void;
  scanning: boolean;
  onScan: () => void;
  filter: { search: string; category: string; runtime: string };
  onFilter: (filter: { search: string; category: string; runtime: string }) => void;
  onDispatch: (model: LocalModel) => void;
  /** While another request of the view runs: a dispatch would not start, so it waits disabled. */
  dispatching?: boolean;
  /** Opens a folder in the file commander; without it the models have no folder button. */
  onOpenUriInVarmello?: (uri: string) => void;
}) {
  const { tr } = useI18n();
  const { servers, filter } = props;
  const runtimes = ["mlx", "ollama", "lmstudio", "huggingface"];
  const models = filterModels(props.scan?.local_models ?? [], filter);
  const serverField = (key: keyof Servers, label: string) => (
    <LabelledTextInput
      label={label}
      labelClassName="ag-check small"
      testId={`ag-server-${key}`}
      value={servers[key]}
      onValue={(value) => props.onServers({ ...servers, [key]: value })}
      // Enter in an address tests and scans with it, as the button does.
      onKeyDown={(event) => {
        if (!isEnterToSend(event) || props.scanning) return;
        event.preventDefault();
        props.onScan();
      }}
    />
  );
  return (
    <div className="ag-panel" data-testid="ag-models">
      <div className="ag-form">
        <div className="ag-row">
          {serverField("ollama", "Ollama")}
          {serverField("mlx", "MLX")}
          {serverField("lmstudio", "LM Studio")}
          <button data-testid="ag-test-scan" disabled={props.scanning} onClick={props.onScan}>
            {tr("Teszt & szkennelés", "Test & Scan")}
          </button>
        </div>
        <LocalNetworkHint testId="ag-servers-hint" />
        <ServerStrip scan={props.scan} />
      </div>
      <FilterRow
        searchTestId="ag-model-search"
        placeholder={tr("Keresés a modellek közt", "Search models")}
        filter={filter}
        onFilter={props.onFilter}
        choices={{
          category: labelledOptions(["all", "llm", "vision", "audio", "image_video"], MODEL_CATEGORY_LABELS, tr),
          runtime: withAllOption(tr("Minden futtató", "All runtimes"), valueOptions(runtimes)),
        }}
      />
      <table className="ag-table">
        <thead>
          <tr>
            <th>{tr("Modell", "Model")}</th>
            <th>Runtime</th>
            <th>{tr("Kategória", "Category")}</th>
            <th>{tr("Méret", "Size")}</th>
            <th>{tr("Hely", "Path")}</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {models.map((model) => (
            <tr key={model.id} data-testid="ag-local-model" data-name={model.name}>
              <td>
                <strong>{model.name}</strong> {model.is_running && <span className="ag-chip">live</span>}
              </td>
              <td>{model.runtime}</td>
              <td>{labelOf(MODEL_CATEGORY_LABELS, model.category, tr)}</td>
              <td>{formatBytes(model.size_bytes)}</td>
              <td className="ag-muted small">{model.path}</td>
              <td>
                {(model.category === "llm" || model.category === "vision") && (
                  <button
                    data-testid="ag-model-dispatch"
                    disabled={props.dispatching}
                    onClick={() => props.onDispatch(model)}
                  >
                    <Play size={12} /> {tr("Kiosztás", "Dispatch")}
                  </button>
                )}
                {props.onOpenUriInVarmello && model.path && (
                  <OpenFolderButton
                    testId="ag-model-folder"
                    onOpen={() => props.onOpenUriInVarmello?.(toLocation(model.path))}
                  />
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {!models.length && !props.readFailed && (
        <div className="ag-muted">{tr("Nincs helyi modell.", "No local model.")}</div>
      )}
    </div>
  );
}

export function FilesTab(props: {
  scan: MachineScan | null;
  /** The machine could not be read (the view says why): no "No workspace file." */
  readFailed?: boolean;
  filter: { search: string; kind: string };
  onFilter: (filter: { search: string; kind: string }) => void;
  onOpenUriInVarmello?: (uri: string) => void;
  onOpenUriInLintorve?: (uri: string, name?: string) => void;
}) {
  const { tr } = useI18n();
  const { filter, onOpenUriInVarmello, onOpenUriInLintorve } = props;
  const openFile = (file: WorkspaceFile) => {
    const target = workspaceFileTarget(file);
    if (target.module === "varmello") onOpenUriInVarmello?.(target.uri);
    else onOpenUriInLintorve?.(target.uri, file.name);
  };
  const files = filterFiles(props.scan?.workspace_files ?? [], filter);
  return (
    <div className="ag-panel" data-testid="ag-files">
      <FilterRow
        searchTestId="ag-file-search"
        placeholder={tr("Keresés a fájlok közt", "Search files")}
        filter={filter}
        onFilter={props.onFilter}
        choices={{
          kind: labelledOptions(["all", "instructions", "skill", "mcp_config", "agent_dir"], FILE_KIND_LABELS, tr),
        }}
      />
      <table className="ag-table">
        <thead>
          <tr>
            <th>{tr("Név", "Name")}</th>
            <th>{tr("Fajta", "Kind")}</th>
            <th>{tr("Projekt", "Project")}</th>
            <th>{tr("Méret", "Size")}</th>
            <th>{tr("Hely", "Path")}</th>
            {(onOpenUriInVarmello || onOpenUriInLintorve) && <th />}
          </tr>
        </thead>
        <tbody>
          {files.map((file) => (
            <tr key={file.path} data-testid="ag-workspace-file">
              <td>{file.name}</td>
              <td>{labelOf(FILE_KIND_LABELS, file.kind, tr)}</td>
              <td>{file.parent_project}</td>
              <td>{file.kind === "agent_dir" ? tr("Mappa", "Folder") : formatBytes(file.size_bytes)}</td>
              <td className="ag-muted small">{file.path}</td>
              {(onOpenUriInVarmello || onOpenUriInLintorve) && (
                <td className="ag-row">
                  {(file.kind === "agent_dir" ? onOpenUriInVarmello : onOpenUriInLintorve) && (
                    <button className="low" data-testid="ag-file-open" onClick={() => openFile(file)}>
                      {tr("Megnyitás", "Open")}
                    </button>
                  )}
                  {file.kind !== "agent_dir" && onOpenUriInVarmello && parentFolderLocation(file.path) && (
                    <button
                      className="low"
                      data-testid="ag-file-folder"
                      onClick={() => onOpenUriInVarmello(parentFolderLocation(file.path)!)}
                    >
                      {tr("Mappa", "Folder")}
                    </button>
                  )}
                </td>
              )}
            </tr>
          ))}
        </tbody>
      </table>
      {!files.length && !props.readFailed && (
        <div className="ag-muted">{tr("Nincs agent fájl.", "No workspace file.")}</div>
      )}
    </div>
  );
}

function OpenFolderButton({ testId, onOpen }: { testId: string; onOpen: () => void }) {
  const { tr } = useI18n();
  return (
    <IconButton className="low" testId={testId} title={tr("Mappa", "Folder")} onClick={onOpen}>
      <FolderOpen size={12} />
    </IconButton>
  );
}

/** The desktop AI applications (each opens its parent folder) and the agent configuration
 *  folders (each opens itself) the scan found. */
export function InstalledApps({
  scan,
  onOpenUriInVarmello,
}: {
  scan: MachineScan | null;
  onOpenUriInVarmello?: (uri: string) => void;
}) {
  const { tr, trf } = useI18n();
  const apps = scan?.installed_apps ?? [];
  const homes = scan?.agent_homes ?? [];
  return (
    <>
      {apps.length > 0 && (
        <FormCard title={tr("Telepített AI alkalmazások", "Installed AI applications")} testId="ag-apps">
          {apps.map((app) => {
            const folder = parentFolderLocation(app.path);
            return (
              <div key={app.path} className="ag-row small" data-testid="ag-app">
                <strong>{app.name}</strong>
                <span className="ag-chip subtle">{app.category}</span>
                <span className="ag-muted">{app.path}</span>
                {onOpenUriInVarmello && folder && (
                  <OpenFolderButton testId="ag-app-folder" onOpen={() => onOpenUriInVarmello(folder)} />
                )}
              </div>
            );
          })}
        </FormCard>
      )}
      {homes.length > 0 && (
        <FormCard title={tr("Agent mappák", "Agent folders")} testId="ag-homes">
          {homes.map((home) => (
            <div key={home.path} className="ag-row small" data-testid="ag-home">
              <strong>{home.name}</strong>
              <span className="ag-muted">{home.path}</span>
              <span className="ag-chip subtle">
                {trf("{0} elem · {1} skill · {2} session", "{0} entries · {1} skills · {2} sessions", [
                  home.entry_count,
                  home.skills_count,
                  home.sessions_count ?? 0,
                ])}
              </span>
              {(home.mcp_servers ?? []).length > 0 && (
                <span className="ag-chip subtle">MCP: {(home.mcp_servers ?? []).join(", ")}</span>
              )}
              {onOpenUriInVarmello && (
                <OpenFolderButton testId="ag-home-folder" onOpen={() => onOpenUriInVarmello(toLocation(home.path))} />
              )}
            </div>
          ))}
        </FormCard>
      )}
    </>
  );
}
