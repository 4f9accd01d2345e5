// Starts the real quendrial-service on a temporary configuration folder and an ephemeral
// loopback port, serving the web build; stops it at the end.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { randomBytes } from "node:crypto";

// `prepare(home)` may lay out the home folder first and answer environment variables to add.
export async function startService(binary, dist, { prepare } = {}) {
  const configDir = mkdtempSync(join(tmpdir(), "quendrial-web-e2e-"));
  const extraEnv = prepare ? (prepare(configDir) ?? {}) : {};
  const token = randomBytes(24).toString("hex");
  const child = spawn(binary, ["--bind", "127.0.0.1:0", "--config-dir", configDir, "--token", token, "--static-dir", dist, "--isolated"], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, HOME: configDir, ...extraEnv },
  });
  let output = "";
  const baseUrl = await new Promise((resolve, reject) => {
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
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the service exited with ${code}:\n${output}`));
    });
  });
  return {
    baseUrl,
    token,
    // The service's HOME: the file browser's home folder and quick places live here.
    home: configDir,
    async stop() {
      child.removeAllListeners("exit");
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
      await exited;
      clearTimeout(timer);
      rmSync(configDir, { recursive: true, force: true });
    },
  };
}
