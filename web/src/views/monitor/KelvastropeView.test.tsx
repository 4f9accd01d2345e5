import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import KelvastropeView from "./KelvastropeView";
import { kDefaultRules, type MonitorPeer } from "./monitor-rules";
import { forgetKeptState } from "../../helpers/kept-state";
import type { Processes, Snapshot } from "./monitor-types";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { stubRouteFetch, type RouteCall, refusal } from "../../helpers/route-fetch.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { ModuleViewProps } from "../../shell/views";
import { viewProps } from "../../helpers/view-props.test-support";

let routes: Record<string, unknown>;
let calls: RouteCall[];

const peer = (change: Partial<MonitorPeer>): MonitorPeer => ({
  id: "p",
  name: "p",
  os: "Linux",
  online: true,
  connection_kind: "internet",
  is_self: false,
  ...change,
});

const snapshot = (change: Partial<Snapshot> = {}): Snapshot => ({
  collected_at_ms: 1,
  hostname: "forge",
  os_name: "Debian",
  os_version: "12",
  kernel_version: "6.1",
  arch: "x86_64",
  uptime_secs: 90_000,
  cpu_brand: "Ryzen",
  cpu_physical_cores: 8,
  cpu_logical_cores: 16,
  cpu_usage_pct: 12.5,
  load_avg: [0.5, 0.25, 0.125],
  process_count: 321,
  ram_total_bytes: 16 * 1024 ** 3,
  ram_used_bytes: 4 * 1024 ** 3,
  ram_used_pct: 25,
  swap_total_bytes: 0,
  swap_used_bytes: 0,
  metal_or_gpu: "",
  accelerators: [],
  runtimes: [],
  disks: [],
  networks: [{ name: "eth0", rx_kbps: 10.4, tx_kbps: 2.6, ipv4_addrs: ["10.0.0.2"] }],
  thermal_label: "Normál",
  installed_software: [],
  installed_software_count: 0,
  running_apps_count: 0,
  peers: [peer({ id: "self", name: "forge", is_self: true, group_name: "Desk" })],
  active_alerts: [],
  rules: kDefaultRules,
  security_sensors: [],
  ...change,
});

const processes: Processes = {
  top_cpu: [
    { pid: 1, name: "init", cpu_pct: 0.1, memory_bytes: 1024 },
    { pid: 4242, name: "editor", cpu_pct: 33.33, memory_bytes: 2048 },
  ],
  top_ram: [],
  network_consumers: [],
};

beforeEach(() => {
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  forgetKeptState();
  routes = {
    "/api/monitor/snapshot": snapshot(),
    "/api/monitor/processes": processes,
    "/api/devices": [],
    "/api/contacts": [],
    "/api/companies": [],
    "/api/connect/channels": [],
    "/api/automations": [],
  };
  calls = stubRouteFetch(() => routes);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});
const dom = mountedRoot();
const showToast = vi.fn();

const $ = (testId: string) => document.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
const all = (testId: string) => [...document.querySelectorAll<HTMLElement>(`[data-testid="${testId}"]`)];
const click = (element: Element | null) => act(async () => (element as HTMLElement).click());
const snapshotCalls = () => calls.filter((call) => call.path === "/api/monitor/snapshot").length;

async function mount(change: Partial<ModuleViewProps> = {}) {
  showToast.mockReset();
  await renderInLanguage(dom, "en", <KelvastropeView {...viewProps("kelvastrope", showToast, change)} />);
  await vi.waitFor(() => expect($("monitor-cpu")).not.toBeNull());
}

describe("overlapping refreshes", () => {
  it("a snapshot asked first and answered last does not replace the newer one", async () => {
    await mount();
    const releases: Array<() => void> = [];
    let read = 0;
    const answers = [snapshot({ process_count: 111 }), snapshot({ process_count: 222 })];
    routes["/api/monitor/snapshot"] = () => {
      const response = new Response(JSON.stringify(answers[Math.min(releases.length, 1)]), { status: 200 });
      const text = response.text.bind(response);
      response.text = () => text().finally(() => (read += 1));
      return new Promise((resolve) => releases.push(() => resolve(response)));
    };
    // Releases a held snapshot and waits until the page has read it and done what it does with it.
    const answer = async (index: number) => {
      const before = read;
      await act(async () => releases[index]());
      await vi.waitFor(() => expect(read).toBe(before + 1));
      await act(async () => {});
    };
    await click($("monitor-refresh"));
    await click($("monitor-refresh"));
    await vi.waitFor(() => expect(releases.length).toBeGreaterThanOrEqual(2));
    await answer(1);
    expect($("monitor-cpu-stats")?.textContent).toContain("222");
    await answer(0);
    expect($("monitor-cpu-stats")?.textContent).toContain("222");
    expect($("monitor-cpu-stats")?.textContent).not.toContain("111");
  });
});

describe("the overview", () => {
  it("shows this machine with its group, kernel and uptime, and a GPU chart falls back to the CPU's", async () => {
    await mount();
    const card = $("mon-this-machine")!;
    expect(card.textContent).toContain("This machine");
    expect($("mon-self-group")?.textContent).toBe("Desk");
    expect(card.textContent).toContain("Kernel: 6.1");
    expect(card.textContent).toContain("Uptime: 1d 1h 0m");
    // No accelerators: the default GPU selection shows the CPU's chart and figures.
    expect($("monitor-side-cpu")?.className).toContain("active");
    expect($("monitor-cpu-stats")?.textContent).toContain("321");
    expect($("monitor-gauge-iface")?.textContent).toBe("eth0 10.0.0.2: ↓10 ↑3 KB/s");
  });

  it("describes an accelerator's memory, load, temperature, clock, power and driver in one line", async () => {
    routes["/api/monitor/snapshot"] = snapshot({
      accelerators: [
        {
          name: "RTX",
          vendor: "NVIDIA",
          kind: "npu",
          backend: "CUDA",
          vram_total_mb: 8192,
          vram_used_mb: 2048,
          utilization_pct: 41.6,
          temp_celsius: 55.25,
          clock_mhz: 1800,
          power_watts: 120.4,
          driver_or_fw: "550.1",
          detail: "unused",
        },
      ],
    });
    await mount();
    const tile = $("monitor-accelerator")!;
    expect(tile.textContent).toContain("NVIDIA · NPU accelerator");
    expect($("monitor-accelerator-line")?.textContent).toBe(
      "VRAM 2.0 / 8.0 GB · 42% · 55.3°C · 1800 MHz · 120 W · 550.1",
    );
    // The default chart selection is the first GPU; its detail shows the share of video memory.
    expect($("monitor-side-gpu:0")?.className).toContain("active");
    expect($("monitor-gpu-stats")?.textContent).toContain("2.0 / 8.0 GB · 25%");
  });

  it("opens a drill-down from a gauge, closes it from the same gauge, and offers no stop for PID 1", async () => {
    await mount();
    await click($("monitor-gauge-cpu"));
    await vi.waitFor(() => expect(all("monitor-process-row")).toHaveLength(2));
    const [init, editor] = all("monitor-process-row");
    expect(init.querySelector("[data-testid=monitor-stop]")).toBeNull();
    expect(editor.textContent).toContain("33.3%");
    routes["POST /api/monitor/processes/terminate"] = { message: "stopped 1" };
    await click(editor.querySelector("[data-testid=monitor-stop]"));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("stopped 1"));
    expect(calls.find((call) => call.path === "/api/monitor/processes/terminate")?.body).toEqual({
      pids: [4242],
      app_name: "editor",
      mode: "graceful",
    });
    // The processes are fetched again after the termination while the drill-down is open.
    await vi.waitFor(() => expect(calls.filter((call) => call.path === "/api/monitor/processes")).toHaveLength(2));
    await click($("monitor-gauge-cpu"));
    expect($("monitor-drill")).toBeNull();
  });

  it("stops by force only after the confirmation, and toasts a refusal", async () => {
    routes["POST /api/monitor/processes/terminate"] = refusal(
      403,
      "Védett rendszerfolyamat vagy a Quendrial saját folyamata nem állítható le (PID 4242)",
    );
    await mount();
    await click($("monitor-gauge-cpu"));
    await vi.waitFor(() => expect(all("monitor-hard")).toHaveLength(1));
    await click($("monitor-hard"));
    expect(calls.some((call) => call.path === "/api/monitor/processes/terminate")).toBe(false);
    expect($("monitor-confirm-kill")?.textContent).toContain("force kill (SIGKILL) “editor” (1 processes)");
    await click($("monitor-confirm-kill-yes"));
    await vi.waitFor(() => expect($("monitor-confirm-kill")).toBeNull());
    expect(calls.find((call) => call.path === "/api/monitor/processes/terminate")?.body).toMatchObject({
      mode: "force",
    });
    expect(showToast).toHaveBeenCalledWith(expect.stringContaining("(PID 4242)"));
  });

  it("shows the speed test's answer rounded, with the disk's single figure standing in", async () => {
    routes["POST /api/monitor/speed-test"] = {
      local_disk_mbps: 512.4,
      local_disk_read_mbps: null,
      local_disk_write_mbps: 300.6,
      lan_best_rtt_ms: null,
      lan_speed_mbps: 940.7,
      quendrial_vurad_mbps: 88.25,
      quendrial_vurad_latency_ms: null,
    };
    await mount();
    await click($("monitor-speed-run"));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("Speed test finished"));
    expect($("monitor-speed-cloud")?.textContent).toBe("Quendrial Cloud: 88.3 Mbps (—)");
    expect($("monitor-speed-local")?.textContent).toBe("Disk R/W: 512/301 MB/s · LAN: — ms (941 Mbps)");
  });

  it("reports a failed speed test in the error line and a toast", async () => {
    routes["POST /api/monitor/speed-test"] = refusal(500, "no disk");
    await mount();
    await click($("monitor-speed-run"));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("no disk"));
    expect(document.querySelector(".mon-error")?.textContent).toBe("no disk");
    expect($("monitor-speed-run")?.hasAttribute("disabled")).toBe(false);
  });
});

describe("a disk card", () => {
  it.each(["Enter", " "])("opens the drive inventory on its mount point when %j is pressed on it", async (key) => {
    routes["/api/monitor/snapshot"] = snapshot({
      disks: [{ name: "data", mount_point: "/data", total_bytes: 100, available_bytes: 50, used_pct: 50 }],
    });
    const onOpenModule = vi.fn();
    await mount({ onOpenModule });
    await vi.waitFor(() => expect($("mon-disk")).not.toBeNull());
    const disk = $("mon-disk")!;
    await act(async () => disk.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));
    expect(onOpenModule).toHaveBeenCalledTimes(1);
    expect(onOpenModule.mock.calls[0]).toEqual(["drives", expect.objectContaining({ uri: "/data" })]);
  });
});

describe("the fleet", () => {
  it("draws the service's reachability, the raw name beside the custom one, and the address", async () => {
    routes["/api/monitor/snapshot"] = snapshot({
      peers: [
        peer({ id: "self", name: "forge", is_self: true }),
        peer({
          id: "atlas",
          name: "atlas",
          custom_name: "Render box",
          connection_kind: "internet",
          reachability_kind: "lan",
          rtt_ms: 3,
          remote_addr: "192.168.1.20",
        }),
        peer({ id: "old", name: "localhost", online: false }),
      ],
    });
    await mount();
    const cards = all("mon-peer");
    expect(cards.map((card) => card.dataset.name)).toEqual(["atlas"]);
    const reach = cards[0].querySelector("[data-testid=mon-peer-reach]")!;
    expect(reach.textContent).toBe("LAN · 3 ms");
    expect(reach.className).toContain("lan");
    expect(cards[0].querySelector("[data-testid=mon-peer-raw-name]")?.textContent).toBe("atlas");
    expect(cards[0].querySelector("[data-testid=mon-peer-addr]")?.textContent).toBe("192.168.1.20");
    await click($("mon-fleet-filter-offline"));
    expect(all("mon-peer")).toHaveLength(0);
    expect($("mon-fleet-empty")).not.toBeNull();
  });
});

describe("refreshing", () => {
  it("keeps the user's unsaved rule edits over later snapshots and polls slower off the overview", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    await mount();
    await click($("monitor-tab-alerts"));
    await click($("monitor-rules-toggle"));
    const field = () => document.querySelector<HTMLInputElement>("input[data-testid=monitor-rule-cpu_used_pct_max]")!;
    act(() => typeInto(field(), "55"));
    routes["/api/monitor/snapshot"] = snapshot({ rules: { ...kDefaultRules, cpu_used_pct_max: 70 } });
    const before = snapshotCalls();
    await act(async () => vi.advanceTimersByTimeAsync(5_999));
    expect(snapshotCalls()).toBe(before);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    await vi.waitFor(() => expect(snapshotCalls()).toBe(before + 1));
    expect(field().value).toBe("55");
  });

  it("shows unsaved rule edits again, unfolded and still to be saved, after a visit to another tab or module", async () => {
    await mount();
    await click($("monitor-tab-alerts"));
    await click($("monitor-rules-toggle"));
    const field = () => document.querySelector<HTMLInputElement>("input[data-testid=monitor-rule-cpu_used_pct_max]");
    act(() => typeInto(field()!, "55"));
    await click($("monitor-tab-overview"));
    await click($("monitor-tab-alerts"));
    expect(field()!.value).toBe("55");
    act(() => dom.root.render(<p>another module</p>));
    await mount();
    await click($("monitor-tab-alerts"));
    expect(field()!.value).toBe("55");
    expect($("monitor-rules-save")!.hasAttribute("disabled")).toBe(false);
  });

  it("has the browser ask before a reload drops unsaved rule edits, and not once they are saved", async () => {
    routes["PUT /api/monitor/rules"] = (call: RouteCall) => ({ rules: call.body });
    const leaving = () => {
      const event = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    await mount();
    await click($("monitor-tab-alerts"));
    await click($("monitor-rules-toggle"));
    expect(leaving()).toBe(false);
    act(() =>
      typeInto(document.querySelector<HTMLInputElement>("input[data-testid=monitor-rule-cpu_used_pct_max]")!, "55"),
    );
    expect(leaving()).toBe(true);
    await click($("monitor-rules-save"));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("Alert rules saved"));
    expect(leaving()).toBe(false);
  });

  it("saves the rules on Enter in a number field once one was edited, and not before", async () => {
    routes["PUT /api/monitor/rules"] = (call: RouteCall) => ({ rules: call.body });
    await mount();
    await click($("monitor-tab-alerts"));
    await click($("monitor-rules-toggle"));
    const field = document.querySelector<HTMLInputElement>("input[data-testid=monitor-rule-cpu_used_pct_max]")!;
    const puts = () => calls.filter((call) => call.method === "PUT");
    await act(async () =>
      field.closest("form")?.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })),
    );
    expect(puts()).toHaveLength(0);
    act(() => typeInto(field, "55"));
    await act(async () =>
      field.closest("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })),
    );
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("Alert rules saved"));
    expect(puts()).toHaveLength(1);
    expect(puts()[0].body).toMatchObject({ cpu_used_pct_max: 55 });
  });

  it("shows that telemetry is unavailable when the first snapshot fails", async () => {
    routes["/api/monitor/snapshot"] = refusal(500, "collector down");
    showToast.mockReset();
    await renderInLanguage(
      dom,
      "en",
      <KelvastropeView moduleId="kelvastrope" onHome={() => {}} showToast={showToast} phone={false} popout={false} />,
    );
    await vi.waitFor(() => expect($("monitor-unavailable")).not.toBeNull());
    expect($("monitor-unavailable")?.textContent).toBe("Machine telemetry unavailable. collector down");
  });

  it("opens the overview when another module hands a device over", async () => {
    await mount();
    await click($("monitor-tab-security"));
    expect($("mon-this-machine")).toBeNull();
    await mount({ moduleHandOver: { deviceName: "forge" } });
    expect($("mon-this-machine")).not.toBeNull();
  });
});

// One installed program, not running and not watched.
const kFirefox = {
  name: "Firefox",
  version: "128",
  publisher: "Mozilla",
  category: "web",
  is_running: false,
  cpu_pct: 0,
  memory_bytes: 0,
  pids: [],
  has_icon: false,
  smart_watch: false,
  anomaly_status: "normal",
};

describe("smart watch", () => {
  it("removes a watched entry that differs only in letter case and says so", async () => {
    routes["/api/monitor/snapshot"] = snapshot({
      rules: { ...kDefaultRules, watched_apps: ["firefox"] },
      installed_software_count: 1,
      installed_software: [kFirefox],
    });
    routes["PUT /api/monitor/rules"] = (call: RouteCall) => ({ rules: call.body });
    await mount();
    await click($("monitor-tab-software"));
    await click($("monitor-software-watch"));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("Stopped smart watch for Firefox"));
    expect(calls.find((call) => call.method === "PUT")?.body?.watched_apps).toEqual([]);
  });

  // The switches save the working copy, and a rule form left half-edited must not make that
  // copy one the service refuses (an emptied field, a fraction of a millisecond).
  it("saves a watch toggle with the half-edited rule numbers converted", async () => {
    routes["/api/monitor/snapshot"] = snapshot({
      installed_software_count: 1,
      installed_software: [kFirefox],
    });
    routes["PUT /api/monitor/rules"] = (call: RouteCall) => ({ rules: call.body });
    await mount();
    await click($("monitor-tab-alerts"));
    await click($("monitor-rules-toggle"));
    const field = (key: string) => document.querySelector<HTMLInputElement>(`input[data-testid=monitor-rule-${key}]`)!;
    act(() => typeInto(field("disk_free_pct_min"), ""));
    act(() => typeInto(field("lan_rtt_ms_max"), "12.5"));
    await click($("monitor-tab-software"));
    await click($("monitor-software-watch"));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("Smart watch active for Firefox"));
    const body = calls.find((call) => call.method === "PUT")?.body;
    expect(body).toMatchObject({ watched_apps: ["Firefox"], disk_free_pct_min: 0, lan_rtt_ms_max: 13 });
  });

  // The watch button and the sensor switches are disabled while a save runs, which takes the
  // keyboard focus away from them; it comes back once the save is over.
  it.each([
    ["software", () => $("monitor-software-watch")!, "Smart watch active for Firefox"],
    [
      "security",
      () => document.querySelector<HTMLElement>("[data-testid=monitor-sensor] input[type=checkbox]")!,
      "Vault: Disabled",
    ],
  ])("gives the keyboard focus back to the %s switch once its save is over", async (tab, control, said) => {
    routes["/api/monitor/snapshot"] = snapshot({
      installed_software_count: 1,
      installed_software: [kFirefox],
      security_sensors: [
        {
          id: "vault",
          name: "Vault",
          category: "security",
          status: "inactive",
          installable_plugin: false,
          detail: "",
          version: "1",
          enabled: true,
        },
      ],
    });
    let answer = (_: unknown) => {};
    routes["PUT /api/monitor/rules"] = (call: RouteCall) =>
      new Promise((resolve) => {
        answer = () => resolve({ rules: call.body });
      });
    await mount();
    await click($(`monitor-tab-${tab}`));
    control().focus();
    await click(control());
    await vi.waitFor(() => expect((control() as HTMLInputElement).disabled).toBe(true));
    // A disabled control cannot keep the focus (as in the browser, it falls to the page).
    const elsewhere = document.body.appendChild(document.createElement("input"));
    elsewhere.focus();
    elsewhere.remove();
    expect(document.activeElement).toBe(document.body);
    await act(async () => answer(undefined));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith(said));
    await vi.waitFor(() => expect(document.activeElement).toBe(control()));
  });

  it("stops a running application by its processes, its buttons busy until the answer", async () => {
    routes["/api/monitor/snapshot"] = snapshot({
      installed_software_count: 1,
      running_apps_count: 1,
      installed_software: [
        {
          name: "Blender",
          version: "4",
          publisher: "Blender Foundation",
          category: "3d",
          is_running: true,
          cpu_pct: 80,
          memory_bytes: 1024,
          pids: [],
          primary_pid: 777,
          has_icon: false,
          smart_watch: false,
          anomaly_status: "cpu_spike",
        },
      ],
    });
    let answer: (value: unknown) => void = () => {};
    routes["POST /api/monitor/processes/terminate"] = () => new Promise((resolve) => (answer = resolve));
    await mount();
    await click($("monitor-tab-software"));
    const item = $("monitor-software-item")!;
    expect(item.textContent).toContain("cpu_spike");
    await click(item.querySelector("[data-testid=monitor-stop]"));
    const stop = item.querySelector<HTMLButtonElement>("[data-testid=monitor-stop]")!;
    expect(stop.className).toContain("busy");
    expect(stop.disabled).toBe(true);
    expect(item.querySelector<HTMLButtonElement>("[data-testid=monitor-software-hard]")?.disabled).toBe(true);
    expect(calls.find((call) => call.path === "/api/monitor/processes/terminate")?.body).toEqual({
      pids: [777],
      app_name: "Blender",
      mode: "graceful",
    });
    await act(async () => answer({ message: "Blender stopped" }));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("Blender stopped"));
    expect(item.querySelector<HTMLButtonElement>("[data-testid=monitor-stop]")?.disabled).toBe(false);
  });
});
