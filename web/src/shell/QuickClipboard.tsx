// The quick clipboard over any module, loaded when it first opens.
import { Suspense, useRef } from "react";
import { lazyPart } from "./lazy-part";
import { useModalDialog } from "../components/dialog-focus";
import { LoadingPlaceholder } from "./LoadingPlaceholder";
import type { Workspace } from "./workspaces";

const PellinorView = lazyPart(
  () => import("../views/clipboard/PellinorView").then((module) => module.default),
  () => <LoadingPlaceholder moduleId="pellinor" />,
);

/**
 * The clipboard view in compact form over any module, as a modal dialog: it takes the focus and
 * keeps Tab inside, Escape (when no dialog of its own is over it) or a press beside it closes it,
 * and the focus goes back to where it was.
 */
export default function QuickClipboard(props: {
  main: boolean;
  showToast: (text: string) => void;
  workspace: Workspace | null;
  onClose: () => void;
  onOpenModule: (id: string) => void;
}) {
  const box = useRef<HTMLDivElement | null>(null);
  useModalDialog(box, props.onClose);
  return (
    <div
      className="quick-clipboard-backdrop"
      data-testid="quick-clipboard"
      onPointerDown={(event) => event.target === event.currentTarget && props.onClose()}
    >
      <div ref={box} className="quick-clipboard" role="dialog" aria-modal="true" aria-label="Pellinor">
        <Suspense fallback={<LoadingPlaceholder moduleId="pellinor" />}>
          <PellinorView
            moduleId="pellinor"
            phone
            popout={!props.main}
            showToast={props.showToast}
            onHome={props.onClose}
            workspace={props.workspace}
            onOpenModule={(id) => {
              props.onClose();
              props.onOpenModule(id);
            }}
          />
        </Suspense>
      </div>
    </div>
  );
}
