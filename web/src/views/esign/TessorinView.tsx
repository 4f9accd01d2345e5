// E-signature (module `tessorin`): the home with the envelope list, the four-step signing studio
// and the signing tools. The service owns every record; the view reloads the whole state after
// each change and keeps the last answer in the view cache, so it opens at once the next time.
import { lazy, Suspense, useEffect, useRef } from "react";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { api } from "../../shell/api";
import { openExternal } from "../../shell/bridge/commands";
import type { ModuleViewProps } from "../../shell/views";
import { EnvelopeList } from "./EnvelopeList";
import { handedFileName, withoutPdfExtension } from "./studio-rules";
import { errorText, TessorinContext, useTessorinState, type TessorinCtl } from "./useTessorin";
import "./esign.css";

// The signing studio and the tools carry the PDF renderer: loaded when first opened, so that the
// envelope list does not wait for them.
const Studio = lazy(() => import("./Studio").then((module) => ({ default: module.Studio })));
const Tools = lazy(() => import("./Tools").then((module) => ({ default: module.Tools })));

export default function TessorinView(props: ModuleViewProps) {
  const ctl = useTessorinState(props.showToast);
  useHandOvers(ctl, props);

  if (!ctl.state) return <LoadingPlaceholder moduleId="tessorin" />;
  return (
    <TessorinContext.Provider value={ctl}>
      <div className="view-column es-view" data-testid="tessorin-view" data-mode={ctl.mode}>
        {ctl.mode === "home" ? <EnvelopeList {...props} /> : null}
        {ctl.mode === "wizard" ? (
          <Suspense fallback={<LoadingPlaceholder moduleId="tessorin" />}>
            <Studio {...props} />
          </Suspense>
        ) : null}
        {ctl.mode === "tools" ? (
          <div className="es-content">
            <div className="es-toolbar">
              <button data-testid="es-tools-home" onClick={() => ctl.setMode("home")}>
                {ctl.tr("Vissza", "Back")}
              </button>
            </div>
            <Suspense fallback={<LoadingPlaceholder moduleId="tessorin" />}>
              <Tools
                store={ctl.state.store}
                reload={ctl.reload}
                showToast={ctl.notify}
                user={ctl.user}
                selectedEnvelope={ctl.envelope ? { id: ctl.envelope.id, title: ctl.envelope.title } : null}
                connectChannels={ctl.lists.connectChannels}
                onOpenExternalUrl={openExternal}
                onOpenGantrell={props.onOpenModule ? () => props.onOpenModule?.("gantrell") : undefined}
                onStartTemplate={(template) => ctl.startScenario("others", { id: template.id, name: template.name })}
                tab={ctl.toolsTab}
                initialDialog={ctl.toolsDialog}
                onTabChange={ctl.setToolsTab}
              />
            </Suspense>
          </div>
        ) : null}
      </div>
    </TessorinContext.Provider>
  );
}

// The hand-overs already acted on. The frame keeps its last hand-over while the module is shown,
// so a view mounted again (after a visit elsewhere) must not make a second envelope of it.
const kTaken = new WeakSet<object>();

/** What another module handed over, acted on once per value: a PDF location from the file
 *  commander (a new envelope on it, at the signers) or an envelope id from the projects. */
function useHandOvers(ctl: TessorinCtl, props: ModuleViewProps) {
  const handOver = props.moduleHandOver;
  const fresh = !!handOver && !kTaken.has(handOver);
  const sourceUri = fresh ? (handOver?.uri ?? "") : "";
  const envelopeId = fresh && !handOver?.uri ? (handOver?.id ?? "") : "";
  const taken = useRef({ uri: "", id: "" });
  useEffect(() => {
    if (handOver && (handOver.uri || handOver.id)) kTaken.add(handOver);
  }, [handOver]);
  const ctlRef = useRef(ctl);
  useEffect(() => {
    ctlRef.current = ctl;
  });

  useEffect(() => {
    if (!envelopeId || taken.current.id === envelopeId) return;
    taken.current.id = envelopeId;
    const current = ctlRef.current;
    const known = current.envelopes.find((e) => e.id === envelopeId);
    if (known) current.openEnvelope(known, 3);
    else {
      current.setSelectedId(envelopeId);
      current.setStep(3);
      current.setMode("wizard");
    }
  }, [envelopeId]);

  useEffect(() => {
    if (!sourceUri || taken.current.uri === sourceUri) return;
    taken.current.uri = sourceUri;
    const current = ctlRef.current;
    const fileName = handOver?.name || handedFileName(sourceUri);
    void (async () => {
      try {
        const made = await api.tessorinCreateEnvelope({
          body: { title: withoutPdfExtension(fileName), source_file_name: fileName, source_uri: sourceUri },
        });
        current.startScenario("self");
        current.setSelectedId(made.id);
        current.setTitle(made.title ?? withoutPdfExtension(fileName));
        current.setStep(2);
        await current.reload();
        current.notify(current.trf("PDF betöltve a Tessorin-ba: {0}", "Loaded PDF into Tessorin: {0}", [fileName]));
      } catch (failure) {
        current.notify(errorText(failure));
      }
    })();
  }, [sourceUri, handOver?.name]);
}
