// Installed before the page's scripts as the desktop shell's bridge would be. The connection it
// answers points at a closed port, so the page's direct requests fail at network level and it
// must fall back to the proxy command, which this fake serves from the real service.
(() => {
  const config = window.__FAKE_BRIDGE_CONFIG__;
  const calls = [];
  window.__fakeBridgeCalls = calls;
  window.__QUENDRIAL_SHELL__ = {
    async invoke(command, args) {
      calls.push({ command, args });
      if (command === "get_daemon_connection") return { url: config.closedUrl, token: config.token };
      if (command === "daemon_api_proxy") {
        if (!String(args.path).startsWith("/api/")) throw new Error("Only /api/* paths may be proxied");
        const answer = await fetch(config.serviceUrl + args.path, {
          method: args.method,
          body: args.body ?? undefined,
          headers: { "Content-Type": "application/json", "X-Varmello-Token": config.token },
        });
        return { status: answer.status, body: await answer.text() };
      }
      if (command === "get_global_shortcuts")
        return { talk_hub: "Alt+Shift+Space", pellinor: "Alt+Shift+C", omberlayne: "Alt+Shift+R" };
      return null;
    },
    listen() {
      return () => {};
    },
    emit(event, payload) {
      calls.push({ command: `emit:${event}`, args: payload });
    },
  };
})();
