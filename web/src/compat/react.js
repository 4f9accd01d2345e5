// What the page imports as "react" and "react-dom": Preact's compatibility layer (a few KB
// instead of React's runtime), with React's handling of `autoFocus` and of a text area's value,
// and effects run before the next event as React runs those of the user's input.
// Plain JavaScript: Preact types this module with `export =`, which TypeScript cannot re-export
// with `export *`; the code itself is type-checked against React's own types.
import "./dom-props";
import "./effect-timing";

export * from "preact/compat";
export { default } from "preact/compat";
