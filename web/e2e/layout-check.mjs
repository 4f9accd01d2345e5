// Whether every control of the page can be reached: none is cut off by a box that neither shows
// nor scrolls to it, and none is covered by another element where it shows.

/** The controls of the page that cannot be reached, each described in a line. */
export async function layoutProblems(page, root = "body") {
  return page.evaluate(async (rootSelector) => {
    const controls = [
      ...document
        .querySelector(rootSelector)
        .querySelectorAll("button, a[href], input:not([type=hidden]), select, textarea, [role=button], [role=tab]"),
    ].filter((element) => {
      const style = getComputedStyle(element);
      const rect = element.getBoundingClientRect();
      return (
        rect.width > 0 &&
        rect.height > 0 &&
        style.visibility !== "hidden" &&
        !element.closest("[inert], [aria-hidden=true]")
      );
    });
    const describe = (element) =>
      `${element.tagName.toLowerCase()}${element.dataset.testid ? `[data-testid=${element.dataset.testid}]` : ""}${
        element.className && typeof element.className === "string"
          ? `.${element.className.trim().split(/\s+/).join(".")}`
          : ""
      } "${(element.getAttribute("aria-label") ?? element.textContent ?? "").trim().slice(0, 30)}"`;
    const scrolls = (element, axis) => {
      const style = getComputedStyle(element);
      const overflow = axis === "x" ? style.overflowX : style.overflowY;
      return overflow === "auto" || overflow === "scroll";
    };
    const clips = (element, axis) => {
      const style = getComputedStyle(element);
      const overflow = axis === "x" ? style.overflowX : style.overflowY;
      return overflow === "hidden" || overflow === "clip";
    };
    const problems = [];
    for (const control of controls.slice(0, 400)) {
      const rect = control.getBoundingClientRect();
      // cut off: an ancestor that clips without scrolling, and the control reaches past its box
      let cut = null;
      for (let box = control.parentElement; box && box !== document.documentElement; box = box.parentElement) {
        const outer = box.getBoundingClientRect();
        for (const axis of ["x", "y"]) {
          const [start, end, boxStart, boxEnd] =
            axis === "x"
              ? [rect.left, rect.right, outer.left, outer.right]
              : [rect.top, rect.bottom, outer.top, outer.bottom];
          const past = start < boxStart - 1 || end > boxEnd + 1;
          if (past && clips(box, axis) && !scrolls(box, axis)) cut ??= `${axis} by ${describe(box)}`;
        }
        if (cut) break;
      }
      const pageWidth = document.documentElement.clientWidth;
      const pageScrollsX = !clips(document.documentElement, "x") && !clips(document.body, "x");
      if (!cut && rect.right > pageWidth + 1 && !pageScrollsX) cut = "past the window's right edge";
      if (cut) {
        problems.push(`cut off ${describe(control)} (${cut})`);
        continue;
      }
      // covered: scrolled into view, the point at its centre belongs to another element
      control.scrollIntoView({ block: "center", inline: "center" });
      const shown = control.getBoundingClientRect();
      const x = Math.min(Math.max(shown.left + shown.width / 2, 0), window.innerWidth - 1);
      const y = Math.min(Math.max(shown.top + shown.height / 2, 0), window.innerHeight - 1);
      const top = document.elementFromPoint(x, y);
      if (
        top &&
        !control.contains(top) &&
        !top.contains(control) &&
        !(control.labels && [...control.labels].some((l) => l.contains(top)))
      )
        problems.push(`covered ${describe(control)} by ${describe(top)}`);
    }
    return problems;
  }, root);
}

/** What stands past the left or right edge of `root` with every scroller in it scrolled back to
 *  its start, each described in a line: a box a narrow window shows only by scrolling the whole
 *  view sideways. What a sideways scroller inside the edges holds (a strip meant to scroll) is
 *  left out. */
export async function sidewaysProblems(page, root) {
  return page.evaluate((rootSelector) => {
    const top = document.querySelector(rootSelector);
    if (!top) return [`no ${rootSelector}`];
    for (const element of [top, ...top.querySelectorAll("*")]) element.scrollLeft = 0;
    const edge = top.getBoundingClientRect();
    const inside = (box) => box.left >= edge.left - 1 && box.right <= edge.right + 1;
    const scroller = (element) => {
      for (let box = element.parentElement; box && box !== top; box = box.parentElement) {
        const overflow = getComputedStyle(box).overflowX;
        if ((overflow === "auto" || overflow === "scroll") && inside(box.getBoundingClientRect())) return true;
      }
      return false;
    };
    const found = [];
    for (const element of top.querySelectorAll("*")) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || element.closest("option, [hidden]") || inside(box) || scroller(element)) continue;
      const name = typeof element.className === "string" ? element.className.trim().split(/\s+/).join(".") : "";
      found.push(
        `${element.tagName.toLowerCase()}${element.dataset.testid ? `[data-testid=${element.dataset.testid}]` : ""}${
          name ? `.${name}` : ""
        } ${Math.round(box.left)}–${Math.round(box.right)} past ${Math.round(edge.left)}–${Math.round(edge.right)}`,
      );
      if (found.length === 6) break;
    }
    return found;
  }, root);
}
