// A component that renders again on its own (a state change) gets a copy of its element; Preact
// puts the copy in its parent's children and leaves the element it replaced as it was. That
// element can still be held elsewhere: in the props of the component that received it as
// `children` (the toast host around the frame, a provider), which does not render again when the
// child does. Through its children it keeps the whole tree of its first drawing: every view the
// page has closed since (the first commander's panes) stays in memory, detached from the page.
// Once the render that replaced it is committed, the replaced element lets go of its children and its node;
// Preact never reads them again (it diffs against the new element from then on, and clones an
// element passed again from its type, props, key and ref).
import { options, type VNode } from "preact";

// Preact's private names in the built package: the commit hook, an element's component, its
// children and its first node in the page.
type Element = VNode & { __c?: object | null; __k?: unknown; __e?: unknown };
type HookedOptions = typeof options & { __c?: (root: Element, queue: unknown[]) => void };

const hooked = options as HookedOptions;
// The element each component was last drawn from, and those it has replaced since the last commit.
const drawnFrom = new WeakMap<object, Element>();
let replaced: Element[] = [];

const previousDiffed = hooked.diffed;
hooked.diffed = (vnode) => {
  const component = (vnode as Element).__c;
  if (component) {
    const before = drawnFrom.get(component);
    if (before && before !== vnode) replaced.push(before);
    drawnFrom.set(component, vnode as Element);
  }
  previousDiffed?.(vnode);
};

const previousCommit = hooked.__c;
hooked.__c = (root, queue) => {
  previousCommit?.(root, queue);
  const done = replaced;
  replaced = [];
  for (const element of done) {
    element.__k = null;
    element.__e = null;
  }
};
