// Starts the real quendrial-service on a temporary configuration folder and an ephemeral
// loopback port, serving the web build; stops it at the end. `sync` starts the folder-sync
// engine too, `env` adds environment values (the device name, the network mode), `prepare(home)`
// may lay out the home folder first and answer environment variables to add, and `restart`
// stops the process and starts it again on the same port and folders (the page stays open);
// `args` adds command-line options.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { randomBytes } from "node:crypto";

// Scratch folders of the checks, removed when the run ends, whether or not a check got as far
// as removing its own (a failed check stops before its clean-up).
const scratchFolders = [];
process.once("exit", () => {
  for (const folder of scratchFolders) rmSync(folder, { recursive: true, force: true });
});

/** A fresh temporary folder named `<prefix>XXXXXX`, removed at the end of the run. */
export function scratchFolder(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  scratchFolders.push(folder);
  return folder;
}

/** A page init script: the terms were accepted (as a returning user's browser remembers it).
 *  Only the page's own frame writes it: init scripts run in framed pages too. */
export const acceptedTerms = () => {
  if (window.top !== window) return;
  localStorage.setItem(
    "quendrial-alpha-terms-acceptance-v1",
    JSON.stringify({
      accepted: true,
      terms_version: "2026.05-alpha",
      accepted_at_ms: 1,
      locale: "en",
      app_version: "2.32.0",
    }),
  );
  // The chat orb a plain browser shows floats over the views; tests of other views keep it
  // hidden (its own test shows it).
  if (localStorage.getItem("qv_mobile_orb_hidden") === null) localStorage.setItem("qv_mobile_orb_hidden", "1");
};

function launch(binary, args, env) {
  const child = spawn(binary, args, { stdio: ["ignore", "pipe", "pipe"], env });
  let output = "";
  const baseUrl = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the service did not start within 20 s:\n${output}`)), 20_000);
    const onData = (chunk) => {
      output += chunk;
      const match = output.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`the service exited with ${code}:\n${output}`));
      ended = `the service ended (${signal ?? `exit ${code}`}); its last output:\n${output.slice(-4000)}`;
    });
  });
  let ended = null;
  // Said when a request fails: whether the service is still running, and if not how it ended.
  const report = () => ended ?? "the service is still running";
  return { child, baseUrl, report };
}

async function halt(child) {
  child.removeAllListeners("exit");
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
  await exited;
  clearTimeout(timer);
}

export async function startService(binary, dist, { sync = false, env = {}, prepare, args = [] } = {}) {
  // A home folder with the service's configuration where a user's is (".config/quendrial"), so
  // that the user's files in the home folder lie outside the service's own folders.
  const home = mkdtempSync(join(tmpdir(), "quendrial-web-e2e-"));
  const configDir = join(home, ".config", "quendrial");
  mkdirSync(configDir, { recursive: true });
  const prepared = prepare ? (prepare(home) ?? {}) : {};
  const token = randomBytes(24).toString("hex");
  // The token goes in an owner-only file, never on the command line: every user of the machine
  // can read a process's arguments while it runs. Its folder is private (mkdtemp makes it 0700)
  // and outside the home folder, whose listing the checks look at.
  const tokenFolder = mkdtempSync(join(tmpdir(), "quendrial-web-e2e-token-"));
  const tokenFile = join(tokenFolder, "token");
  writeFileSync(tokenFile, token, { mode: 0o600 });
  const argsFor = (bind) => [
    "--bind",
    bind,
    "--config-dir",
    configDir,
    "--token-file",
    tokenFile,
    "--static-dir",
    dist,
    "--isolated",
    ...(sync ? ["--sync"] : []),
    ...args,
  ];
  const processEnv = { ...process.env, HOME: home, ...env, ...prepared };
  let running = launch(binary, argsFor("127.0.0.1:0"), processEnv);
  const baseUrl = await running.baseUrl;
  return {
    baseUrl,
    token,
    // The service's HOME: the file browser's home folder, quick places and the sync folder live here.
    home,
    // The service's configuration folder (its settings, the vault with "vault/catalog.db").
    configDir,
    async restart({ whileStopped } = {}) {
      await halt(running.child);
      if (whileStopped) await whileStopped();
      running = launch(binary, argsFor(baseUrl.replace(/^http:\/\//, "")), processEnv);
      const again = await running.baseUrl;
      if (again !== baseUrl) throw new Error(`the service came back on ${again}, not ${baseUrl}`);
    },
    report: () => running.report(),
    // The running service process's id (a new one after a restart).
    pid: () => running.child.pid,
    async stop() {
      await halt(running.child);
      rmSync(home, { recursive: true, force: true });
      rmSync(tokenFolder, { recursive: true, force: true });
    },
  };
}

/** `service.call(method, path, body)`: one API request with the token, answering
 *  { status, json (null when the body is not JSON), text }. */
export function addApiCalls(service) {
  service.call = async (method, path, body) => {
    let answer;
    try {
      answer = await fetch(`${service.baseUrl}${path}`, {
        method,
        headers: { "x-varmello-token": service.token, "content-type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    } catch (error) {
      throw new Error(
        `${method} ${path}: ${error.message} (${error.cause?.message ?? "no cause"}); ${service.report?.() ?? ""}`,
        { cause: error },
      );
    }
    const text = await answer.text();
    try {
      return { status: answer.status, json: JSON.parse(text), text };
    } catch {
      return { status: answer.status, json: null, text };
    }
  };
  return service;
}

/** Gives the service's active workspace the language and theme a view opens in. */
/** Waits for a condition checked here (not in the page), with a generous bound: the service's
 *  state after a page action that saves in the background. */
export async function poll(condition, message, timeout = 30_000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(message);
}

export async function setLook(service, values) {
  const list = (await service.call("GET", "/api/workspaces")).json;
  const current = Array.isArray(list) ? (list.find((w) => w.id === "default") ?? list[0]) : null;
  if (current) await service.call("PUT", `/api/workspaces/${current.id}`, { ...current, ...values });
}

/** Opens the chat view (the "murrowen" module) in `page` and waits for `ready` (a test id) to
 *  show; with `room`, then opens that room. */
export async function openChatView(page, service, { room, ready = "murrowen-view", timeout = 15_000 } = {}) {
  await page.goto(`${service.baseUrl}/?app=murrowen&token=${service.token}`);
  if (ready) await page.getByTestId(ready).waitFor({ timeout });
  if (room) await page.locator(`[data-testid=chat-room][data-id='${room}']`).click();
}
