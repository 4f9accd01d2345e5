// What the memory benchmarks of the service share: the real quendrial-service started on a
// temporary HOME (the token in an owner-only file), its resident memory and its parts read from
// /proc, the memory followed after a batch of reads, and the verdict against the goal (within
// 10 MiB of the memory before the reads, 5 s after them).
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { randomBytes } from "node:crypto";
import { fileURLToPath } from "node:url";

export const root = join(dirname(fileURLToPath(import.meta.url)), "..");
export const backWithinMiB = 10;

export const findService = () =>
  process.env.SERVICE ??
  [
    join(root, "build/release/apps/quendrial-service/quendrial-service"),
    join(root, "build/dev/apps/quendrial-service/quendrial-service"),
  ].find(existsSync);

export const mib = (bytes) => bytes / (1024 * 1024);
export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const load = () => `load ${loadavg().map((value) => value.toFixed(1)).join(" ")} (${cpus().length} cores)`;

// One service over a HOME of its own; `start` may be called again after `stop` on the same HOME,
// as the user opens the program on another day.
export class ServiceUnderTest {
  constructor(service, name) {
    this.service = service;
    this.home = mkdtempSync(join(tmpdir(), `quendrial-${name}-`));
    this.token = randomBytes(24).toString("hex");
    // In an owner-only file of a private folder, not on the command line.
    this.tokenFolder = mkdtempSync(join(tmpdir(), "quendrial-bench-token-"));
    this.tokenFile = join(this.tokenFolder, "token");
    writeFileSync(this.tokenFile, this.token, { mode: 0o600 });
    this.child = null;
    this.baseUrl = "";
  }

  async start() {
    const args = ["--bind", "127.0.0.1:0", "--config-dir", this.home, "--token-file", this.tokenFile, "--isolated"];
    this.child = spawn(this.service, args, {
      stdio: ["ignore", "pipe", "pipe"],
      env: { ...process.env, HOME: this.home },
    });
    let output = "";
    this.baseUrl = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the service did not start:\n${output}`)), 30_000);
      this.child.stdout.on("data", (chunk) => {
        output += chunk;
        const match = output.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
      this.child.stderr.on("data", (chunk) => (output += chunk));
      this.child.once("exit", (code) => reject(new Error(`the service exited ${code}:\n${output}`)));
    });
  }

  async stop() {
    if (!this.child || this.child.exitCode !== null) return;
    const exited = new Promise((resolve) => this.child.once("exit", resolve));
    this.child.kill("SIGTERM");
    await exited;
  }

  async remove() {
    await this.stop();
    rmSync(this.home, { recursive: true, force: true });
    rmSync(this.tokenFolder, { recursive: true, force: true });
  }

  // The answer's text, or an error naming the route and the status.
  async text(method, path, body) {
    const answer = await fetch(`${this.baseUrl}${path}`, {
      method,
      headers: { "x-varmello-token": this.token, "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await answer.text();
    if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${text.slice(0, 500)}`);
    return text;
  }

  async call(method, path, body) {
    return JSON.parse(await this.text(method, path, body));
  }

  #status() {
    return readFileSync(`/proc/${this.child.pid}/status`, "utf8");
  }

  rss() {
    return Number(this.#status().match(/VmRSS:\s+(\d+) kB/)[1]) * 1024;
  }

  // The resident memory's parts: the heap and other anonymous pages, and file pages (the
  // program's own code, the databases' mapped pages).
  parts() {
    const status = this.#status();
    const field = (name) => Number(status.match(new RegExp(`${name}:\\s+(\\d+) kB`))[1]) * 1024;
    return `anonymous ${mib(field("RssAnon")).toFixed(1)} MiB, file ${mib(field("RssFile")).toFixed(1)} MiB`;
  }

  // Samples the memory every 250 ms for `ms`: the peak and the last sample.
  async follow(ms) {
    let peak = this.rss();
    let last = peak;
    const end = Date.now() + ms;
    while (Date.now() < end) {
      await pause(250);
      last = this.rss();
      peak = Math.max(peak, last);
    }
    return { peak, last };
  }

  // The CPU time the service has used, in clock ticks (user and system, /proc/PID/stat).
  cpuTicks() {
    const stat = readFileSync(`/proc/${this.child.pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]);
  }

  // Waits until the service is idle and its memory stops moving: four samples a second apart
  // within 1 MiB of each other, with under 5% of a core used in each second (a pass of its own
  // at start, such as the reminders' read of the signing store, holds its memory steady while
  // it works on a busy machine; the service gives free memory back a second or two after).
  // At most 90 s.
  async settled() {
    const samples = [{ rss: this.rss(), ticks: this.cpuTicks() }];
    for (let round = 0; round < 90; round += 1) {
      await pause(1000);
      samples.push({ rss: this.rss(), ticks: this.cpuTicks() });
      const last = samples.slice(-4);
      if (last.length < 4) continue;
      const sizes = last.map((sample) => sample.rss);
      const busy = last.slice(1).some((sample, index) => sample.ticks - last[index].ticks >= 5);
      if (!busy && Math.max(...sizes) - Math.min(...sizes) < 1024 * 1024) return sizes[3];
    }
    return samples[samples.length - 1].rss;
  }
}

// Collects the verdicts of a run: each batch of reads must be back within `backWithinMiB` of the
// memory before it, SETTLE_S after.
export class MemoryVerdicts {
  constructor(settleMs) {
    this.settleMs = settleMs;
    this.missed = [];
  }

  // `when` names the second sample (by default, SETTLE_S after the batch).
  judge(label, before, after, when = `${this.settleMs / 1000} s after`) {
    if (after <= before + backWithinMiB * 1024 * 1024) return;
    this.missed.push(
      `MISSED: ${label}: before ${mib(before).toFixed(1)} MiB, ${when} ` +
        `${mib(after).toFixed(1)} MiB, goal within ${backWithinMiB} MiB`,
    );
  }

  miss(text) {
    this.missed.push(`MISSED: ${text}`);
  }

  // Prints the misses; the exit code (1 when one was missed).
  finish() {
    for (const line of this.missed) console.log(line);
    return this.missed.length > 0 ? 1 : 0;
  }
}

// Runs `count` calls of `step(index)` with `parallel` of them in flight at once.
export const inParallel = async (count, parallel, step) => {
  let next = 0;
  const worker = async () => {
    while (next < count) {
      const index = next;
      next += 1;
      await step(index);
    }
  };
  await Promise.all(Array.from({ length: Math.min(parallel, count) }, worker));
};
