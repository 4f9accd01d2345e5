// What the page imports as "react" and "react-dom": Preact's compatibility layer (a few KB
// instead of React's runtime), with React's handling of `autoFocus` and of a text area's value,
// effects run before the next event as React runs those of the user's input, and an element a
// component replaced by its own render lets go of the tree it was drawn with.
// Plain JavaScript: Preact types this module with `export =`, which TypeScript cannot re-export
// with `export *`; the code itself is type-checked against React's own types.
import "./dom-props";
import "./effect-timing";
import "./stale-vnodes";

export * from "preact/compat";
export { default } from "preact/compat";
