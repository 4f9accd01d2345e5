// "react" for the unit tests: the page's compatibility layer and `act`, which React exports
// itself and Preact keeps in its test utilities.
export * from "./react";
export { default } from "./react";
export { act } from "preact/test-utils";
