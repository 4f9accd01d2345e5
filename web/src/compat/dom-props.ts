// Two element props that React handles in its own way and Preact's compatibility layer does not:
// - `autoFocus`: React focuses the element when it is first put in the document; Preact only
//   writes the attribute, which a browser honours once per document at most (a dialog opened later
//   would keep the focus where it was). The attribute is taken off every element's props and each
//   such element is focused in the commit that first attached it, before the layout effects run.
// - a text area's `value`: React keeps the default value (the element's text) equal to it, so the
//   text area's text and a form's reset show what it holds; Preact sets the value alone.
// - a controlled drop-down's `value` and tick box's `checked`: after the change handler React
//   puts the element back on the value it was given, so it shows the new choice only once its
//   owner passes it; Preact leaves the user's choice on screen when the owner keeps its value (a
//   save the service refused), as if it were stored. The change handlers of such elements are
//   wrapped to put the element back; the owner's new value, rendered after, replaces it.
import { options, type VNode } from "preact";

type RefValue = Element | null;
type AnyRef = ((value: RefValue) => void | (() => void)) | { current: RefValue } | null | undefined;
type HookedOptions = typeof options & { __c?: (root: VNode, queue: unknown[]) => void };

const focusedOnce = new WeakSet<Element>();
let pending: HTMLElement[] = [];

function forwardRef(ref: AnyRef, value: RefValue): void | (() => void) {
  if (typeof ref === "function") return ref(value);
  if (ref) ref.current = value;
}

type ChangeHandler = (event: Event) => unknown;

/** A change handler that, once `handler` ran, shows `shown` again on the element (as React does). */
function restoring(
  handler: ChangeHandler,
  put: (element: HTMLInputElement & HTMLSelectElement) => void,
): ChangeHandler {
  return (event) => {
    const element = event.currentTarget as HTMLInputElement & HTMLSelectElement;
    const result = handler(event);
    put(element);
    return result;
  };
}

const hooked = options as HookedOptions;
const previousVnode = hooked.vnode;
hooked.vnode = (vnode) => {
  const props = vnode.props as { autoFocus?: unknown; value?: unknown; defaultValue?: unknown };
  if (vnode.type === "textarea" && props.value != null && !("defaultValue" in props)) props.defaultValue = props.value;
  const controlled = props as {
    onChange?: unknown;
    value?: unknown;
    checked?: unknown;
    type?: unknown;
    multiple?: unknown;
  };
  if (typeof controlled.onChange === "function") {
    const handler = controlled.onChange as ChangeHandler;
    if (vnode.type === "select" && typeof controlled.value === "string" && !controlled.multiple) {
      const shown = controlled.value;
      controlled.onChange = restoring(handler, (element) => (element.value = shown));
    } else if (vnode.type === "input" && controlled.type === "checkbox" && typeof controlled.checked === "boolean") {
      const shown = controlled.checked;
      controlled.onChange = restoring(handler, (element) => (element.checked = shown));
    }
  }
  if (typeof vnode.type === "string" && "autoFocus" in props) {
    const wanted = Boolean(props.autoFocus);
    delete props.autoFocus;
    if (wanted) {
      const ref = (vnode as { ref?: AnyRef }).ref;
      (vnode as { ref?: AnyRef }).ref = (node: RefValue) => {
        if (node instanceof HTMLElement && !focusedOnce.has(node)) {
          focusedOnce.add(node);
          pending.push(node);
        }
        return forwardRef(ref, node);
      };
    }
  }
  previousVnode?.(vnode);
};

// Preact's commit hook (its private name in the built package): every ref of the render has been
// set and the new elements are in the document.
const previousCommit = hooked.__c;
hooked.__c = (root, queue) => {
  if (pending.length > 0) {
    const focusing = pending;
    pending = [];
    for (const node of focusing) if (node.isConnected) node.focus();
  }
  previousCommit?.(root, queue);
};
