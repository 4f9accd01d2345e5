import { act, useEffect, useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { ProbeAnswer, WebTab, WebTabs } from "./web-tabs";
import { click, settle, submit, typeText } from "../../helpers/view-events.test-support";

// The service's probe answers per address (a missing address: the probe fails).
let probes: Record<string, ProbeAnswer> = {};
vi.mock("../../shell/api", () => ({
  api: {
    skarvelProbe: async (options: { body: { url: string } }) => {
      const answer = probes[options.body.url];
      if (!answer) throw new Error("refused");
      return answer;
    },
  },
  hasRoute: (name: string) => name === "skarvel_probe",
  callRoute: async () => {
    throw new Error("no route");
  },
}));
const bridge = vi.hoisted(() => ({ external: [] as string[], native: [] as string[] }));
vi.mock("../../shell/bridge/commands", () => ({
  openExternal: (url: string) => {
    bridge.external.push(url);
    return true;
  },
  openSkarvelWindow: async (url: string) => {
    bridge.native.push(url);
  },
}));
vi.mock("../../shell/network-mode", async (original) => ({
  ...(await original<typeof import("../../shell/network-mode")>()),
  pageMayLoad: () => true,
}));

const { default: SkarvelView } = await import("./SkarvelView");
const dom = mountedRoot();

const all = (selector: string) => [...dom.container.querySelectorAll<HTMLElement>(selector)];
const byTestId = <T extends Element>(id: string) => dom.container.querySelector<T>(`[data-testid=${id}]`);
function tab(url: string, fields: Partial<WebTab> = {}): WebTab {
  return {
    id: `t-${url}`,
    title: new URL(url).host,
    url,
    history: [url],
    historyIndex: 0,
    status: "probing",
    isFirstParty: false,
    ...fields,
  };
}

// The tab list as the harness last drew it.
const seen = { tabs: { tabs: [], activeId: null } as WebTabs };
const onEmpty = vi.fn();
const onOpenAddress = vi.fn();
function Harness(props: { start: WebTabs; hidden?: boolean; nativeWindows?: boolean }) {
  const [tabs, setTabsState] = useState(props.start);
  useEffect(() => {
    seen.tabs = tabs;
  });
  return (
    <SkarvelView
      tabs={tabs}
      setTabs={(change) => setTabsState((state) => change(state))}
      onOpenAddress={onOpenAddress}
      onEmpty={onEmpty}
      hidden={props.hidden ?? false}
      runtime="desktop"
      nativeWindows={props.nativeWindows ?? true}
    />
  );
}
async function draw(start: WebTabs, options: { hidden?: boolean; nativeWindows?: boolean } = {}) {
  await renderInLanguage(dom, "en", <Harness start={start} {...options} />);
  await settle();
}
const one = (t: WebTab): WebTabs => ({ tabs: [t], activeId: t.id });

beforeEach(() => {
  probes = {};
  bridge.external.length = 0;
  bridge.native.length = 0;
  onEmpty.mockClear();
  onOpenAddress.mockClear();
});

describe("probing", () => {
  it("blocks a checkout even when the site may be framed, and offers only the system browser", async () => {
    const url = "https://pay.example.com/";
    probes[url] = { embeddable: true, is_checkout_domain: true, is_first_party: false, reason: "" };
    await draw(one(tab(url)));
    const pane = byTestId("skarvel-blocked")!;
    expect(pane.querySelector("h3")!.textContent).toBe("Checkout routed cleanly for your security");
    expect(pane.querySelector("p")!.textContent).toBe("Site blocks embedded frame rendering.");
    const buttons = [...pane.querySelectorAll("button")];
    expect(buttons.map((b) => [b.textContent, b.className])).toEqual([["Open in System Browser", "primary"]]);
    await click(buttons[0]);
    expect(bridge.external).toEqual([url]);
    expect(byTestId("skarvel-frame")).toBeNull();
  });

  it("offers a native window for a site that forbids framing, when native windows exist", async () => {
    const url = "https://strict.example.com/";
    probes[url] = { embeddable: false, is_checkout_domain: false, reason: "" };
    await draw(one(tab(url)));
    const pane = byTestId("skarvel-blocked")!;
    expect(pane.querySelector("h3")!.textContent).toBe("This site restricts embedded iframes");
    const [native, browser] = [...pane.querySelectorAll("button")];
    expect([native.textContent, browser.className]).toEqual(["Open Native Window", ""]);
    await click(native);
    expect(bridge.native).toEqual([url]);
  });

  it("frames the page in the sandbox when the probe fails, and the load makes the tab ready", async () => {
    await draw(one(tab("https://unknown.example.com/")));
    const frame = byTestId<HTMLIFrameElement>("skarvel-frame")!;
    expect(frame.getAttribute("sandbox")).toBe(
      "allow-scripts allow-same-origin allow-forms allow-popups allow-downloads",
    );
    expect(frame.getAttribute("referrerpolicy")).toBe("strict-origin-when-cross-origin");
    expect(seen.tabs.tabs[0].status).toBe("loading");
    await act(async () => {
      frame.dispatchEvent(new Event("load"));
    });
    expect(seen.tabs.tabs[0].status).toBe("ready");
  });
});

describe("the trust bar", () => {
  it("navigates to a bare host over https and ignores an http address", async () => {
    await draw(one(tab("https://a.example.com/", { status: "ready" })));
    const omnibox = byTestId<HTMLInputElement>("skarvel-omnibox")!;
    const enter = async (text: string) => {
      await typeText(omnibox, text);
      await submit(omnibox.form);
    };
    await enter("http://plain.example.com");
    expect(seen.tabs.tabs[0].history).toEqual(["https://a.example.com/"]);
    await enter("b.example.com");
    expect(seen.tabs.tabs[0]).toMatchObject({
      url: "https://b.example.com/",
      history: ["https://a.example.com/", "https://b.example.com/"],
      historyIndex: 1,
    });
    expect(byTestId("skarvel-lock")!.textContent).toContain("HTTPS");
  });
});

describe("closing tabs", () => {
  it.each([
    [false, 1],
    [true, 0],
  ])("the last tab closed while hidden=%s calls the frame's empty handler %i times", async (hidden, calls) => {
    await draw(one(tab("https://a.example.com/", { status: "ready" })), { hidden });
    await click(all(".skarvel-tab button[aria-label='Close tab']")[0]);
    expect(seen.tabs.tabs).toEqual([]);
    expect(onEmpty).toHaveBeenCalledTimes(calls);
  });
});

describe("the greeting", () => {
  it("answers a framed page's hello from an opaque origin to any origin", async () => {
    await draw({ tabs: [], activeId: null });
    const posted: unknown[][] = [];
    const source = { postMessage: (...args: unknown[]) => posted.push(args) };
    await act(async () => {
      window.dispatchEvent(
        new MessageEvent("message", { data: { type: "quendrial:hello" }, origin: "null", source: source as never }),
      );
      window.dispatchEvent(
        new MessageEvent("message", { data: { type: "other" }, origin: "null", source: source as never }),
      );
    });
    expect(posted).toEqual([
      [
        {
          type: "quendrial:host_ready",
          version: expect.any(String),
          runtime: "desktop",
          lang: "en",
          permissions: ["ui:read"],
        },
        "*",
      ],
    ]);
  });
});

describe("the tab strip from the keyboard", () => {
  it("moves the focus from a closed tab's close button to the tab that becomes active, then to the new-tab button", async () => {
    const first = tab("https://a.example.com/");
    const second = tab("https://b.example.com/");
    await draw({ tabs: [first, second], activeId: second.id });
    const closeActive = () => dom.container.querySelector<HTMLElement>(".skarvel-tab.active [aria-label='Close tab']")!;
    for (const expected of [
      () => all(".skarvel-tab.active .skarvel-tab-title")[0],
      () => byTestId("skarvel-new-tab"),
    ]) {
      closeActive().focus();
      await click(closeActive());
      expect(document.activeElement).toBe(expected());
      expect(document.activeElement).not.toBeNull();
    }
    expect(seen.tabs.tabs).toEqual([]);
  });
});
