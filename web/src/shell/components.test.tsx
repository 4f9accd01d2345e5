import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { ErrorBoundary } from "./ErrorBoundary";
import { ToastHost, useToast, TOAST_MS } from "./Toast";
import { MarkdownPreview } from "../helpers/MarkdownPreview";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});
const dom = mountedRoot({ language: "en" });

let fail = true;
function Projects() {
  if (fail) throw new Error("projects broke");
  return <p>projects fine</p>;
}

describe("module error boundary", () => {
  it("shows the failure in its scope, retries and returns home", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const home = vi.fn();
    fail = true;
    act(() =>
      dom.root.render(
        <div>
          <nav>rail still here</nav>
          <ErrorBoundary scope="module" moduleId="haldervinor" onReturnHome={home}>
            <Projects />
          </ErrorBoundary>
        </div>,
      ),
    );
    expect(dom.container.textContent).toContain("rail still here");
    expect(dom.container.textContent).toContain("Module encountered an error (haldervinor)");
    expect(dom.container.textContent).toContain("projects broke");
    expect(console.error).toHaveBeenCalledWith(
      "[Quendrial ErrorBoundary:module]",
      expect.any(Error),
      expect.anything(),
    );
    fail = false;
    const buttons = [...dom.container.querySelectorAll("button")];
    act(() => buttons.find((b) => b.textContent === "Return to Varmello")!.click());
    expect(home).toHaveBeenCalledTimes(1);
    expect(dom.container.textContent).toContain("projects fine");
  });
});

function Two() {
  const show = useToast();
  return (
    <>
      <button id="a" onClick={() => show("first")} />
      <button id="b" onClick={() => show("second")} />
    </>
  );
}

describe("toast", () => {
  it("a second toast replaces the first and stays its full time", () => {
    vi.useFakeTimers();
    act(() =>
      dom.root.render(
        <ToastHost>
          <Two />
        </ToastHost>,
      ),
    );
    act(() => (dom.container.querySelector("#a") as HTMLButtonElement).click());
    act(() => vi.advanceTimersByTime(1000));
    act(() => (dom.container.querySelector("#b") as HTMLButtonElement).click());
    expect(dom.container.querySelector(".toast")?.textContent).toBe("second");
    act(() => vi.advanceTimersByTime(TOAST_MS - 1));
    expect(dom.container.querySelector(".toast")?.textContent).toBe("second");
    act(() => vi.advanceTimersByTime(1));
    expect(dom.container.querySelector(".toast")).toBeNull();
  });
});

describe("Markdown preview", () => {
  it("renders links safely and no markup from the text", () => {
    drawTranslated(
      dom,
      <MarkdownPreview content={"[ok](https://a.example) [bad](javascript:alert) <img src=x onerror=alert(1)>"} />,
      "en",
    );
    const links = [...dom.container.querySelectorAll("a")];
    expect(links.map((a) => [a.getAttribute("href"), a.getAttribute("target"), a.getAttribute("rel")])).toEqual([
      ["https://a.example", "_blank", "noopener noreferrer"],
    ]);
    expect(dom.container.querySelector("img")).toBeNull();
    expect(dom.container.textContent).toContain("<img src=x onerror=alert(1)>");
  });
});
