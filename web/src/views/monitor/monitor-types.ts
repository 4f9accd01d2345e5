// The records of the monitor snapshot and the processes answer as the view reads them.
import type { MonitorAccelerator, MonitorPeer, MonitorRules } from "./monitor-rules";

export interface SoftwareItem {
  name: string;
  version: string;
  primary_pid?: number | null;
  publisher: string;
  category: string;
  is_running: boolean;
  cpu_pct: number;
  memory_bytes: number;
  pids: number[];
  has_icon: boolean;
  smart_watch: boolean;
  anomaly_status: string;
}
export interface Alert {
  id: string;
  severity: string;
  metric: string;
  message: string;
  current_value: number;
  threshold_value: number;
}
export interface Sensor {
  id: string;
  name: string;
  category: string;
  status: string;
  installable_plugin: boolean;
  detail: string;
  version: string;
  enabled: boolean;
}
export interface Disk {
  name: string;
  mount_point: string;
  total_bytes: number;
  available_bytes: number;
  used_pct: number;
  read_mbps?: number | null;
  write_mbps?: number | null;
}
export interface Snapshot {
  collected_at_ms: number;
  hostname: string;
  os_name: string;
  os_version: string;
  kernel_version: string;
  arch: string;
  uptime_secs: number;
  cpu_brand: string;
  cpu_physical_cores: number;
  cpu_logical_cores: number;
  cpu_usage_pct: number;
  cpu_freq_ghz?: number | null;
  load_avg: number[];
  process_count: number;
  ram_total_bytes: number;
  ram_used_bytes: number;
  ram_used_pct: number;
  swap_total_bytes: number;
  swap_used_bytes: number;
  metal_or_gpu: string;
  accelerators: MonitorAccelerator[];
  runtimes: string[];
  disks: Disk[];
  networks: Array<{ name: string; rx_kbps: number; tx_kbps: number; ipv4_addrs: string[] }>;
  primary_lan_ip?: string | null;
  local_ips?: string[];
  connection_medium?: string | null;
  link_name?: string | null;
  link_speed_mbps?: number | null;
  ssid_or_adapter?: string | null;
  thermal_celsius?: number | null;
  thermal_label: string;
  installed_software: SoftwareItem[];
  installed_software_count: number;
  running_apps_count: number;
  peers: MonitorPeer[];
  active_alerts: Alert[];
  rules: MonitorRules;
  security_sensors: Sensor[];
  last_speed_test?: {
    local_disk_read_mbps: number;
    local_disk_write_mbps: number;
    lan_best_rtt_ms?: number | null;
    lan_speed_mbps?: number | null;
    quendrial_vurad_mbps?: number | null;
    quendrial_vurad_latency_ms?: number | null;
  } | null;
}
export interface ProcessRow {
  pid: number;
  name: string;
  cpu_pct: number;
  memory_bytes: number;
  app_icon_name?: string | null;
}
export interface Processes {
  top_cpu: ProcessRow[];
  top_ram: ProcessRow[];
  network_consumers: Array<{
    process_name: string;
    pid: number;
    protocol: string;
    endpoint_count: number;
    sample_remote: string;
  }>;
}
