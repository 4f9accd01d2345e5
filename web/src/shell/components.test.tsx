import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";
import { ToastHost, useToast, TOAST_MS } from "./Toast";
import { I18nProvider } from "../i18n/I18nProvider";
import { MarkdownPreview } from "../helpers/MarkdownPreview";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
  localStorage.setItem("varmello2-lang", "en");
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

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
      root.render(
        <div>
          <nav>rail still here</nav>
          <ErrorBoundary scope="module" moduleId="haldervinor" onReturnHome={home}>
            <Projects />
          </ErrorBoundary>
        </div>,
      ),
    );
    expect(container.textContent).toContain("rail still here");
    expect(container.textContent).toContain("Module encountered an error (haldervinor)");
    expect(container.textContent).toContain("projects broke");
    expect(console.error).toHaveBeenCalledWith(
      "[Quendrial ErrorBoundary:module]",
      expect.any(Error),
      expect.anything(),
    );
    fail = false;
    const buttons = [...container.querySelectorAll("button")];
    act(() => buttons.find((b) => b.textContent === "Return to Varmello")!.click());
    expect(home).toHaveBeenCalledTimes(1);
    expect(container.textContent).toContain("projects fine");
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
      root.render(
        <ToastHost>
          <Two />
        </ToastHost>,
      ),
    );
    act(() => (container.querySelector("#a") as HTMLButtonElement).click());
    act(() => vi.advanceTimersByTime(1000));
    act(() => (container.querySelector("#b") as HTMLButtonElement).click());
    expect(container.querySelector(".toast")?.textContent).toBe("second");
    act(() => vi.advanceTimersByTime(TOAST_MS - 1));
    expect(container.querySelector(".toast")?.textContent).toBe("second");
    act(() => vi.advanceTimersByTime(1));
    expect(container.querySelector(".toast")).toBeNull();
  });
});

describe("Markdown preview", () => {
  it("renders links safely and no markup from the text", () => {
    act(() =>
      root.render(
        <I18nProvider initialLang="en">
          <MarkdownPreview content={"[ok](https://a.example) [bad](javascript:alert) <img src=x onerror=alert(1)>"} />
        </I18nProvider>,
      ),
    );
    const links = [...container.querySelectorAll("a")];
    expect(links.map((a) => [a.getAttribute("href"), a.getAttribute("target"), a.getAttribute("rel")])).toEqual([
      ["https://a.example", "_blank", "noopener noreferrer"],
    ]);
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toContain("<img src=x onerror=alert(1)>");
  });
});
