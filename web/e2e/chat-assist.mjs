// The chat composer's assistance against its own service: a project chosen from the `+` popover
// links the room; a message naming a task, a project and a new person invites the person, links
// the project and appends a note to the task; the intent card creates a project with a task in
// one click; a task chip opens the task dialog. Photographed in both themes. Part of `--only chat`.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };

export function registerChatAssistTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  test(
    "chat: sigils link a project, invite a person and note a task on send; the intent card creates in one click",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      mkdirSync(join(artifacts, "chat"), { recursive: true });
      try {
        await setLook(service, { language: "en", theme: "light" });
        const project = (await service.call("POST", "/api/projects", { name: "Website launch" })).json;
        const task = (await service.call("POST", `/api/projects/${project.id}/tasks`, { title: "Write copy" })).json;
        check(project?.id && task?.id, "the fixture project or task was not made");
        const room = (await service.call("POST", "/api/talk/channels", { name: "Assist room" })).json;

        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=murrowen&token=${service.token}`);
        await page.getByTestId("murrowen-view").waitFor({ timeout: 15_000 });
        await page.locator(`[data-testid=chat-room][data-id='${room.id}']`).click();
        // The intent network loads when the composer is first used, not when the view opens.
        check(
          (await page.getByTestId("chat-assist-net").getAttribute("data-ready")) === "false",
          "the intent network was ready before the composer was used",
        );
        await page.getByTestId("chat-draft").focus();
        await until(
          page,
          () => document.querySelector("[data-testid=chat-assist-net]")?.getAttribute("data-ready") === "true",
          null,
          "the intent network never became ready",
          60_000,
        );

        // "+Web" offers the project; Enter chooses it and the room is linked to it.
        const draft = page.getByTestId("chat-draft");
        await draft.click();
        await draft.pressSequentially("Status of +Web");
        await page.locator(`[data-testid=chat-suggestion][data-id='prj_${project.id}']`).waitFor();
        await page.screenshot({ path: join(artifacts, "chat", "assist-popover-light.png") });
        await draft.press("Enter");
        await until(
          page,
          () => document.querySelector("[data-testid=chat-draft]").value === 'Status of +"Website launch" ',
          null,
          "the chosen project was not put into the draft",
        );
        const linkedRoom = async () =>
          (await service.call("GET", "/api/talk/channels")).json.find((c) => c.id === room.id);
        check((await linkedRoom()).project_id === project.id, "choosing the project did not link the room");

        // A task link and a new person: Enter on the create item invites Dora, Enter again sends.
        await draft.pressSequentially('#"Write copy" is ready @Dora');
        // The create item appears from the second letter on; it is chosen once it offers the whole name.
        await page.locator("[data-testid=chat-suggestion][data-id='create_person']", { hasText: '"Dora"' }).waitFor();
        await draft.press("Enter");
        await until(
          page,
          () => document.querySelector("[data-testid=chat-draft]").value.endsWith("@Dora "),
          null,
          "the person was not put into the draft",
        );
        await page.getByTestId("chat-linkbar").waitFor();
        await draft.press("Enter");
        await page.locator("[data-testid=chat-chip][data-name='Write copy']").waitFor({ timeout: 20_000 });
        const after = await linkedRoom();
        check(after.participants.includes("Dora"), "the mentioned person did not join the room");
        const contacts = (await service.call("GET", "/api/contacts")).json;
        const list = Array.isArray(contacts) ? contacts : (contacts?.contacts ?? []);
        check(
          list.filter((c) => c.name === "Dora").length === 1,
          "the mentioned person was not added once as a contact",
        );
        const projects = (await service.call("GET", "/api/projects")).json;
        const noted = projects.find((p) => p.id === project.id)?.tasks.find((t) => t.id === task.id);
        check(
          noted?.description.includes("[Murrowen · #Assist room") && noted.description.includes("is ready"),
          `the task did not get the message as a note: ${noted?.description}`,
        );
        check(noted.assignee === "Dora", "the task without an assignee did not take the first mention");
        check(projects.length === 1, "sending made another project or task owner");

        // The intent card: a project with a task, made in one click.
        await draft.fill('Create project Atlas, task: "Kickoff call" tomorrow');
        const card = page.getByTestId("chat-intent-card");
        // The card first shows the suggestion on the message just sent, then follows the draft.
        await until(
          page,
          () => document.querySelector("[data-testid=chat-intent-project]")?.value === "Atlas",
          null,
          "the card did not take the project name from the draft",
        );
        check(
          (await card.getAttribute("data-intent")) === "create_project_and_task",
          "the card did not suggest a project with a task",
        );
        check((await page.getByTestId("chat-intent-task").inputValue()) === "Kickoff call", "the task title is wrong");
        await page.screenshot({ path: join(artifacts, "chat", "assist-card-light.png") });
        await page.getByTestId("chat-intent-execute").click();
        await until(
          page,
          () => document.querySelector("[data-testid=chat-chip][data-sigil='#'][data-name='Kickoff call']"),
          null,
          "the card's system message did not appear",
        );
        const atlas = (await service.call("GET", "/api/projects")).json.find((p) => p.name === "Atlas");
        check(
          atlas?.tasks.some((t) => t.title === "Kickoff call" && t.due_date),
          "the card did not make the task",
        );
        check((await linkedRoom()).project_id === atlas.id, "the room was not linked to the new project");
        const people = (await service.call("GET", "/api/contacts")).json;
        check(
          (Array.isArray(people) ? people : (people?.contacts ?? [])).length === 1,
          "the card made a contact of a room participant",
        );

        // A task chip opens the task dialog with the appended note.
        await page.locator("[data-testid=chat-chip][data-name='Write copy']").first().click();
        await page.getByTestId("chat-task-dialog").waitFor();
        check(
          (await page.getByTestId("chat-task-dialog").textContent()).includes("is ready"),
          "the task dialog lacks the task's description",
        );
        await page.getByTestId("chat-task-status").selectOption("in_progress");
        await until(
          page,
          () => document.body.textContent.includes("Task status updated!"),
          null,
          "the status change was not confirmed",
        );

        await setLook(service, { language: "en", theme: "dark" });
        await page.reload();
        await page.getByTestId("murrowen-view").waitFor();
        await page.locator(`[data-testid=chat-room][data-id='${room.id}']`).click();
        await page.locator("[data-testid=chat-chip][data-name='Write copy']").first().waitFor();
        await page.getByTestId("chat-draft").click();
        await page.getByTestId("chat-draft").pressSequentially("Next for +Atl");
        await page.locator(`[data-testid=chat-suggestion][data-id='prj_${atlas.id}']`).waitFor();
        await page.screenshot({ path: join(artifacts, "chat", "assist-popover-dark.png") });
        check(problems.length === 0, `page problems: ${problems.join("; ")}`);
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group: "chat" },
  );
}
