// A part of the frame whose script is fetched when it is first shown (the chat orb, the deck,
// the dialogs). A script that cannot be fetched (a page in a browser whose service has gone)
// leaves the part out (or shows what `unavailable` draws for it) instead of throwing to the page's
// error boundary, which would replace the whole frame; the failed fetch is forgotten, so the part
// is fetched again when it is shown anew or when the service answers again. `preload` fetches it
// ahead, so that a part the page knows it will draw at once is drawn in the first pass.
import { createElement, useEffect, useState, type ComponentType, type ReactNode } from "react";
import { onReachability } from "./connection";

export type LazyPart<P> = ComponentType<P> & {
  /** Fetches the part's script; a failure is left to the part's next showing. */
  preload: () => Promise<void>;
};

export function lazyPart<P extends object>(
  load: () => Promise<ComponentType<P>>,
  placeholder: () => ReactNode = () => null,
  unavailable: (props: P) => ReactNode = () => null,
): LazyPart<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const fetchPart = () => {
    pending ??= load().then(
      (part) => (loaded = part),
      (failure) => {
        pending = null;
        throw failure;
      },
    );
    return pending;
  };
  function LazyPart(props: P) {
    const [, setArrivals] = useState(0);
    const [failed, setFailed] = useState(false);
    useEffect(() => {
      if (loaded) return;
      if (failed) return onReachability((reachable) => reachable && setFailed(false));
      let live = true;
      fetchPart().then(
        () => live && setArrivals((count) => count + 1),
        (failure) => {
          console.warn("A part of the page could not be loaded:", failure);
          if (live) setFailed(true);
        },
      );
      return () => {
        live = false;
      };
    }, [failed]);
    if (loaded) return createElement(loaded, props);
    return failed ? unavailable(props) : placeholder();
  }
  LazyPart.preload = () =>
    fetchPart().then(
      () => undefined,
      () => undefined,
    );
  return LazyPart;
}
