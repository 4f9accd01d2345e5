// End-to-end checks of the system monitor view against the real service: the live snapshot
// moves the history charts over ten seconds, the drill-down lists processes, the security tab
// opens the marketplace in the control deck, and screenshots of the view in both themes are kept
// as artefacts.
import { join } from "node:path";
import { addApiCalls } from "./service.mjs";

export function registerMonitorTests({ test, check, until, openPage, artifacts, acceptedInit, resetWorkspace }) {
  test(
    "monitor: the charts move over 10 s; processes drill-down; screenshots in both themes",
    async ({ browser, service }) => {
      await resetWorkspace(service);
      const { context, page, problems } = await openPage(browser, { width: 1320, height: 900 }, [acceptedInit]);
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      await page.getByTestId("commander").waitFor();
      await page.keyboard.press("Control+Shift+P");
      await page.locator(".palette-input").fill("kelvastrope");
      await page.locator('.palette-row.active[data-command="cmd-app-kelvastrope"]').waitFor();
      await page.locator(".palette-input").press("Enter");
      await page.getByTestId("monitor-view").waitFor();
      await page.getByTestId("monitor-side-cpu").click();
      const points = () => page.locator('[data-testid="monitor-chart"] polyline').getAttribute("points");
      await until(
        page,
        () =>
          (document.querySelector('[data-testid="monitor-chart"] polyline')?.getAttribute("points") ?? "").split(" ")
            .length >= 2,
        null,
        "the chart has no two samples",
        20_000,
      );
      const first = await points();
      const started = Date.now();
      // Ten seconds of 2.5 s refreshes: at least four more samples, and the line has moved.
      await until(
        page,
        (before) => {
          const now = document.querySelector('[data-testid="monitor-chart"] polyline')?.getAttribute("points") ?? "";
          return now.split(" ").length >= before.split(" ").length + 4;
        },
        first,
        "the chart did not gain four samples",
        30_000,
      );
      const later = await points();
      check(Date.now() - started >= 7_000, "samples came faster than the 2.5 s refresh");
      check(later !== first, "the chart did not move");
      await page.getByTestId("monitor-side-ram").click();
      await page.screenshot({ path: join(artifacts, "monitor-light.png"), fullPage: true });

      await page.getByTestId("monitor-cpu").click();
      await page.getByTestId("monitor-drill").waitFor();
      await page.getByTestId("monitor-process-row").first().waitFor({ timeout: 20_000 });
      await page.getByTestId("theme-toggle").click();
      await until(page, () => document.documentElement.dataset.theme === "dark", null, "the theme did not switch");
      await page.screenshot({ path: join(artifacts, "monitor-dark.png"), fullPage: true });

      await page.getByTestId("monitor-tab-security").click();
      await until(
        page,
        () => document.querySelectorAll('[data-testid="monitor-sensor"]').length === 4,
        null,
        "no four sensors",
        15_000,
      );
      // Each sensor card says what it guards.
      await page
        .locator("[data-testid=monitor-sensor][data-id=quendrial_pq_vault] [data-testid=monitor-sensor-description]")
        .getByText(/ML-KEM-768 \+ X25519/)
        .waitFor();
      // Switching protection off asks first; cancelling keeps it on.
      await page.getByTestId("monitor-security-master").click();
      await page.getByTestId("monitor-confirm-off").waitFor();
      await page.getByTestId("monitor-confirm-off").getByRole("button", { name: "Cancel" }).click();
      check(await page.getByTestId("monitor-security-master").isChecked(), "cancelling switched protection off");
      await page.getByTestId("monitor-tab-software").click();
      await page.getByTestId("monitor-software-item").first().waitFor({ timeout: 15_000 });
      await page.screenshot({ path: join(artifacts, "monitor-software-dark.png"), fullPage: true });
      // The security tab's marketplace button opens the control deck on its marketplace.
      await page.getByTestId("monitor-tab-security").click();
      await page.getByTestId("monitor-open-marketplace").click();
      await page.getByTestId("deck-market").waitFor({ timeout: 15_000 });
      check(await page.getByTestId("monitor-view").isVisible(), "the monitor did not stay open under the deck");
      // The deck's marketplace asks the registry host from the page; the test reaches no outside
      // host, so that lookup's failure is the one expected console line.
      const unexpected = problems.filter((line) => !line.includes("ERR_NAME_NOT_RESOLVED"));
      check(unexpected.length === 0, unexpected.join("\n"));
      await context.close();
    },
    { group: "monitor" },
  );

  test(
    "monitor: the machine dialog saves this machine with its owner lists and updates a LAN peer remotely",
    async ({ browser, service: shared }) => {
      await resetWorkspace(shared);
      const service = addApiCalls(shared);
      const person = await service.call("POST", "/api/contacts/person", { name: "Mira Owner" });
      check(person.status === 200, `contact create answered ${person.status}: ${person.text}`);
      const company = await service.call("POST", "/api/companies", { name: "Fleet Kft" });
      check(company.status === 200, `company create answered ${company.status}: ${company.text}`);
      const contactId = person.json.id ?? person.json.contact?.id;
      const companyId = company.json.id ?? company.json.company?.id;
      const { context, page, problems } = await openPage(browser, { width: 1320, height: 900 }, [acceptedInit]);
      // A LAN peer is added to the service's snapshot; its edit goes to the real remote-update route.
      await page.route("**/api/monitor/snapshot*", async (route) => {
        try {
          const response = await route.fetch();
          const snapshot = await response.json();
          snapshot.peers = [
            ...snapshot.peers.filter((p) => p.id !== "peer-atlas"),
            {
              id: "peer-atlas",
              name: "atlas",
              os: "Linux",
              online: true,
              is_self: false,
              connection_kind: "lan",
              reachability_kind: "lan",
              remote_addr: "192.168.1.20",
              rtt_ms: 3,
              ownership_kind: "own",
              group_name: " Lab ",
            },
          ];
          await route.fulfill({ response, json: snapshot });
        } catch {
          // the page closed while the snapshot was asked for
        }
      });
      const posts = [];
      page.on("request", (request) => {
        if (request.method() === "POST")
          posts.push({ path: new URL(request.url()).pathname, body: request.postData() });
      });
      await page.goto(`${service.baseUrl}/?app=kelvastrope&token=${service.token}`);
      await page.getByTestId("monitor-view").waitFor({ timeout: 15_000 });

      await page.getByTestId("mon-edit-self").click();
      const dialog = page.getByTestId("mon-machine-dialog");
      await dialog.waitFor();
      const deviceName = await page.getByTestId("mon-machine-device-name").inputValue();
      await page.getByTestId("mon-machine-custom-name").fill("Workbench");
      await page.getByTestId("mon-machine-group").fill("Studio");
      await until(
        page,
        () => document.querySelectorAll("[data-testid=mon-machine-company] option").length > 1,
        null,
        "the company list did not load",
      );
      await page.getByTestId("mon-machine-company").selectOption(companyId);
      await dialog.getByRole("checkbox", { name: "Mira Owner" }).check();
      await page.getByTestId("mon-machine-save").click();
      await page.getByText("Machine settings saved").first().waitFor();
      await dialog.waitFor({ state: "detached" });
      const devices = (await service.call("GET", "/api/devices")).json;
      const own = devices.find((d) => d.device_name === deviceName);
      check(
        own &&
          own.custom_name === "Workbench" &&
          own.group_name === "Studio" &&
          own.owner_company_id === companyId &&
          own.owner_name === "Fleet Kft" &&
          own.allowed_contact_ids.includes(contactId),
        `this machine's record: ${JSON.stringify(own)}`,
      );
      check(
        posts.some((p) => p.path === "/api/devices"),
        `posts: ${posts.map((p) => p.path).join(", ")}`,
      );

      const atlas = page.locator("[data-testid=mon-peer][data-name=atlas]");
      await atlas.getByTestId("mon-peer-edit").click();
      await dialog.waitFor();
      await dialog.getByText("Edit remote machine").waitFor();
      await page.getByTestId("mon-machine-contact").selectOption(contactId);
      // The first save's notice may still show: the remote update's answer itself is waited
      // for, so that the service has stored the peer's record before it is read back.
      const remoteUpdate = page.waitForResponse(
        (response) =>
          response.request().method() === "POST" &&
          new URL(response.url()).pathname === "/api/monitor/peers/peer-atlas/remote-update",
        { timeout: 30_000 },
      );
      await page.getByTestId("mon-machine-save").click();
      const remote = (await remoteUpdate.catch(() => null))?.request();
      check(
        remote && JSON.parse(remote.postData()).is_lan === true,
        `remote update: ${remote?.postData()} posts: ${posts.map((p) => p.path).join(", ")}`,
      );
      await dialog.waitFor({ state: "detached" });
      const stored = (await service.call("GET", "/api/devices")).json.find((d) => d.peer_id === "peer-atlas");
      check(
        stored && stored.owner_contact_id === contactId && stored.owner_name === "Mira Owner",
        `the peer's record: ${JSON.stringify(stored)}`,
      );
      // Group chips and the search narrow the fleet; nothing left shows the empty text.
      await page.getByTestId("mon-fleet-groups").getByRole("button", { name: "Lab" }).click();
      await atlas.waitFor();
      await page.locator(".mon-search").first().fill("no such machine");
      await page.getByTestId("mon-fleet-empty").waitFor();
      await page.locator(".mon-search").first().fill("");
      await atlas.waitFor();
      // A disk card opens the drive inventory.
      await page.getByTestId("mon-disk").first().click();
      await page.getByTestId("drives-view").waitFor({ timeout: 15_000 });
      check(problems.length === 0, problems.join("\n"));
      await context.close();
    },
    { group: "monitor" },
  );
  test(
    "monitor: alerts list the automations and send alerts to the ticked channels; the IP copies; software says when nothing matches",
    async ({ browser, service: shared }) => {
      await resetWorkspace(shared);
      const service = addApiCalls(shared);
      const before = (await service.call("GET", "/api/monitor/rules")).json;
      const channel = await service.call("POST", "/api/connect/channels", {
        name: "Ops room",
        provider: "webhook",
        auth_mode: "none",
        endpoint_url: "http://127.0.0.1:9/hook",
      });
      check(channel.status === 200, `channel create answered ${channel.status}: ${channel.text}`);
      const channelId = channel.json.id ?? channel.json.channel?.id;
      const automation = await service.call("POST", "/api/automations", {
        name: "Hot CPU note",
        enabled: true,
        trigger_kind: "schedule",
        condition_logic: "any",
        conditions: [
          { kind: "monitor_cpu_pct", value: "90" },
          { kind: "monitor_cpu_pct", value: "95" },
        ],
        actions: [{ kind: "create_note", config: { title: "CPU" } }],
      });
      check(automation.status === 200, `automation create answered ${automation.status}: ${automation.text}`);
      try {
        const { context, page, problems } = await openPage(browser, { width: 1320, height: 900 }, [acceptedInit]);
        await page.goto(`${service.baseUrl}/?app=kelvastrope&token=${service.token}`);
        await page.getByTestId("monitor-view").waitFor({ timeout: 15_000 });
        await page.evaluate(() => {
          window.__copied = [];
          navigator.clipboard.writeText = async (text) => void window.__copied.push(text);
        });
        await page.getByTestId("monitor-ip-copy").click();
        const ip = (await page.evaluate(() => window.__copied))[0];
        check(typeof ip === "string" && ip.length > 0, "the IP was not copied");
        await page.getByText(`IP copied: ${ip}`).first().waitFor();

        await page.getByTestId("monitor-tab-software").click();
        await page.getByTestId("monitor-software-search").fill("no such application at all");
        await page.getByText("No installed software matched your query.").waitFor();
        await page.getByTestId("monitor-software-layout").click();
        await page.locator("[data-testid=monitor-software] [data-layout=list]").waitFor({ state: "attached" });

        await page.getByTestId("monitor-tab-alerts").click();
        const card = page.locator("[data-testid=monitor-automation][data-name='Hot CPU note']");
        await card.waitFor({ timeout: 15_000 });
        const flow = await card.innerText();
        check(
          flow.includes("OR · 2 conditions") && flow.includes("1 actions") && flow.includes("Enabled"),
          `the automation card reads ${JSON.stringify(flow)}`,
        );
        await page.getByTestId("monitor-rules-toggle").click();
        await page.locator(`[data-testid=monitor-alert-channel][data-id='${channelId}']`).check();
        await page.getByTestId("monitor-rule-lan_rtt_ms_max").fill("");
        const sent = page.waitForRequest(
          (request) => request.method() === "PUT" && new URL(request.url()).pathname === "/api/monitor/rules",
        );
        await page.getByTestId("monitor-rules-save").click();
        const body = JSON.parse((await sent).postData());
        check(
          body.alert_channel_ids.includes(channelId) && body.lan_rtt_ms_max === 1,
          `the rules sent: ${JSON.stringify(body)}`,
        );
        await page.getByText("Alert rules saved").first().waitFor();
        const stored = (await service.call("GET", "/api/monitor/rules")).json;
        check(stored.alert_channel_ids.includes(channelId), `the stored rules: ${JSON.stringify(stored)}`);
        // The channels and automations buttons open their modules.
        await page.getByTestId("monitor-open-connectors").click();
        await page.getByTestId("connectors-view").waitFor({ timeout: 15_000 });
        await page.goto(`${service.baseUrl}/?app=kelvastrope&token=${service.token}`);
        await page.getByTestId("monitor-tab-alerts").click();
        await page.getByTestId("monitor-open-automations").click();
        await page.getByTestId("ruvellan-view").waitFor({ timeout: 15_000 });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.call("PUT", "/api/monitor/rules", before);
        if (channelId) await service.call("DELETE", `/api/connect/channels/${channelId}`);
        const automationId = automation.json?.id;
        if (automationId) await service.call("DELETE", `/api/automations/${automationId}`);
      }
    },
    { group: "monitor" },
  );
  test(
    "monitor: long machine names and groups without spaces break inside the view",
    async ({ browser, service }) => {
      await resetWorkspace(service);
      const { context, page, problems } = await openPage(browser, { width: 1320, height: 900 }, [acceptedInit]);
      const long = (letter) => letter.repeat(400);
      // The names a user may type in the machine dialog: this machine's and a peer's, and a group.
      await page.route("**/api/monitor/snapshot*", async (route) => {
        try {
          const response = await route.fetch();
          const snapshot = await response.json();
          snapshot.peers = [
            ...snapshot.peers.map((p) => (p.is_self ? { ...p, custom_name: long("N"), group_name: long("G") } : p)),
            {
              id: "peer-long",
              name: "long",
              custom_name: long("P"),
              os: "Linux",
              online: true,
              is_self: false,
              connection_kind: "lan",
              reachability_kind: "lan",
              remote_addr: "192.168.1.21",
              ownership_kind: "own",
              group_name: long("G"),
            },
          ];
          await route.fulfill({ response, json: snapshot });
        } catch {
          // the page closed while the snapshot was asked for
        }
      });
      await page.goto(`${service.baseUrl}/?app=kelvastrope&token=${service.token}`);
      await page.getByTestId("monitor-view").waitFor({ timeout: 15_000 });
      await page.locator("[data-testid=mon-peer][data-name=long]").waitFor({ timeout: 15_000 });
      await page.getByTestId("mon-this-machine").getByText(long("N")).waitFor();
      const widths = await page.getByTestId("monitor-view").evaluate((view) => ({
        scroll: view.scrollWidth,
        client: view.clientWidth,
      }));
      check(widths.scroll <= widths.client, `the view runs past its width: ${JSON.stringify(widths)}`);
      check(problems.length === 0, problems.join("\n"));
      await context.close();
    },
    { group: "monitor" },
  );
}
