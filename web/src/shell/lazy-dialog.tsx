// A dialog whose script is fetched when it first opens. When the script cannot be fetched (the
// service has gone), the dialog is closed again and a notice says the service cannot be reached,
// instead of the view's error page replacing the view or a dialog that nobody sees holding its keys.
import { useEffect, useRef, type ComponentType } from "react";
import { unreachableText } from "./connection";
import { lazyPart, type LazyPart } from "./lazy-part";
import { useToast } from "./Toast";

function ClosedWhenUnavailable({ onClose }: { onClose?: () => void }) {
  const showToast = useToast();
  const close = useRef(onClose);
  useEffect(() => {
    showToast(unreachableText());
    close.current?.();
  }, [showToast]);
  return null;
}

export function lazyDialog<P extends { onClose?: () => void }>(load: () => Promise<ComponentType<P>>): LazyPart<P> {
  return lazyPart(load, undefined, (props) => <ClosedWhenUnavailable onClose={props.onClose} />);
}
