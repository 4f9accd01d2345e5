// The signing studio's frame: the stepper, the step shown, and Back / Next. Next ensures the
// envelope on step 1, writes the signers and settings on step 2, and goes on from step 3.
import { ArrowLeft, ArrowRight, Check } from "lucide-react";
import type { ModuleViewProps } from "../../shell/views";
import { CompleteStep } from "./CompleteStep";
import { DocumentStep } from "./DocumentStep";
import { FieldStep } from "./FieldStep";
import { SignersStep } from "./SignersStep";
import { ensureEnvelope, writeSignersAndSettings } from "./studio-actions";
import { EnvelopeMergeChoice } from "./EnvelopeMergeChoice";
import { stepReachable, type Step } from "./studio-rules";
import { useTessorin } from "./useTessorin";

export function Studio(props: ModuleViewProps) {
  const ctl = useTessorin();
  const { tr, step, setStep, busy } = ctl;
  const labels: Record<Step, string> = {
    1: tr("1. Dokumentum", "1. Document"),
    2: tr("2. Aláírók & Kézbesítés", "2. Signers & Delivery"),
    3: tr("3. Aláírás elhelyezése", "3. Place & Resize"),
    4: tr("4. Előnézet & Aláírás", "4. Preview & Complete"),
  };
  const has = { envelope: !!ctl.selectedId, file: !!ctl.file, title: !!ctl.title.trim() };

  const back = () => {
    if (step === 1) ctl.setMode("home");
    else setStep((step - 1) as Step);
  };
  const next = async () => {
    if (step === 1) {
      if (await ctl.run(() => ensureEnvelope(ctl))) setStep(2);
    } else if (step === 2) {
      if (await ctl.run(() => writeSignersAndSettings(ctl))) setStep(3);
    } else if (step === 3) setStep(4);
  };

  return (
    <div className="es-studio" data-testid="es-studio" data-step={step}>
      <div className="es-studio-head">
        <ol className="es-stepper" data-testid="es-stepper">
          {([1, 2, 3, 4] as Step[]).map((n) => (
            <li key={n}>
              <button
                data-testid={`es-step-${n}`}
                className={`${n === step ? "active" : ""} ${n < step ? "done" : ""}`}
                aria-current={n === step ? "step" : undefined}
                disabled={!stepReachable(n, has)}
                onClick={() => setStep(n)}
              >
                {labels[n]}
              </button>
            </li>
          ))}
        </ol>
        <div className="es-nav" data-testid="es-nav">
          <button data-testid="es-back" disabled={busy} onClick={back}>
            <ArrowLeft size={14} /> {tr("Vissza", "Back")}
          </button>
          {step < 4 ? (
            <button className="primary" data-testid="es-next" disabled={busy} onClick={() => void next()}>
              {tr("Tovább", "Next")} <ArrowRight size={14} />
            </button>
          ) : (
            <button className="primary" data-testid="es-done" onClick={() => ctl.setMode("home")}>
              <Check size={14} /> {tr("Kész · Kezdőlap", "Done · Home")}
            </button>
          )}
        </div>
      </div>
      <EnvelopeMergeChoice />
      <div className="es-step-body">
        {step === 1 ? <DocumentStep /> : null}
        {step === 2 ? <SignersStep {...props} /> : null}
        {step === 3 ? <FieldStep /> : null}
        {step === 4 ? <CompleteStep {...props} /> : null}
      </div>
    </div>
  );
}
