// The page shown until the web interface is built in: it asks the shell for the service's
// address and token and reads the service's health through the local API.
const params = new URLSearchParams(location.search);
document.getElementById("mode").textContent =
  params.get("app") ? `app: ${params.get("app")}` : params.get("mode") ?? "main";

async function start() {
  const status = document.getElementById("service");
  const shell = window.__QUENDRIAL_SHELL__;
  if (!shell) {
    status.textContent = "Not running in the desktop shell";
    return;
  }
  try {
    const connection = await shell.invoke("get_daemon_connection", {});
    const answer = await fetch(`${connection.url}/api/health`, {
      headers: { "X-Varmello-Token": connection.token },
    });
    status.textContent = `${connection.url} · ${answer.status}`;
    status.className = answer.ok ? "ok" : "failed";
  } catch (error) {
    status.textContent = String(error);
    status.className = "failed";
  }
}
start();
