// An application's icon from the service, or two letters of its name when there is none or it
// does not load.
import { useState } from "react";
import { keptConnection } from "../../shell/connection";
import { appInitials } from "./monitor-rules";

function iconUrl(name: string): string {
  const connection = keptConnection();
  const token = connection?.token ? `&token=${encodeURIComponent(connection.token)}` : "";
  return `${connection?.url ?? ""}/api/monitor/app-icon?name=${encodeURIComponent(name)}${token}`;
}

export function AppIcon({ name, icon }: { name: string; icon?: string | null }) {
  const [failed, setFailed] = useState(false);
  if (!icon || failed) return <span className="mon-app-initials">{appInitials(name)}</span>;
  return <img className="mon-app-icon" src={iconUrl(icon)} alt="" onError={() => setFailed(true)} />;
}
