import { useRef, useState } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { writeLocal } from "./storage";
import { Modal } from "../components/Modal";

export const ONBOARDING_STORAGE_KEY = "quendrial-onboarding-done-v21";

interface Step {
  title: [string, string];
  body: [string, string];
  button: [string, string];
  module: string;
}

export const ONBOARDING_STEPS: readonly Step[] = [
  {
    title: [
      "1. Varmello & Lintorve IDE — Gyors fájlkezelés és profi szerkesztés",
      "1. Varmello & Lintorve IDE — Fast File Ops & Multi-Tab Editor",
    ],
    body: [
      "Két panel, billentyűs vezérlés és BLAKE3-mal ellenőrzött másolás; a fájlokat a Lintorve több lapon szerkeszti.",
      "Two panes, keyboard control and BLAKE3-verified copies; Lintorve edits your files in tabs.",
    ],
    button: ["Lintorve kipróbálása", "Open Lintorve"],
    module: "lintorve",
  },
  {
    title: [
      "2. Haldervinor — Projektek, feladatok & meghajtók egyben",
      "2. Haldervinor — Unified Projects, Tasks & Linked Drives",
    ],
    body: [
      "Projektek, Kanban táblák és a hozzájuk kötött mappák egy helyen.",
      "Projects, Kanban boards and their linked folders in one place.",
    ],
    button: ["Haldervinor megnyitása", "Open Haldervinor"],
    module: "haldervinor",
  },
  {
    title: [
      "3. Murrowen — Kommunikáció, hangátírás & whiteboard",
      "3. Murrowen — Meetings, Live Transcript & Whiteboard",
    ],
    body: [
      "Csevegés, hívások és élő átirat a gépeid és a csapatod között.",
      "Chat, calls and live transcripts between your machines and your team.",
    ],
    button: ["Murrowen megnyitása", "Open Murrowen"],
    module: "murrowen",
  },
  {
    title: [
      "4. Corvastine & Cobrelane — Távoli vezérlés & adatleltár",
      "4. Corvastine & Cobrelane — Remote Desktop & Drive Mesh",
    ],
    body: [
      "Távoli asztal a saját gépeidhez és meghajtóleltár bit-rot védelemmel.",
      "Remote desktop for your own machines and a drive inventory with bit-rot guard.",
    ],
    button: ["Corvastine megnyitása", "Open Corvastine"],
    module: "corvastine",
  },
  {
    title: [
      "5. Quendrial ID összekötése — Közös munka, Ticketek & Ökoszisztéma",
      "5. Connect Quendrial ID — Sync, Tickets & Ecosystem",
    ],
    body: [
      "A Quendrial ID-vel a beállításaid szinkronizálhatók, és elérheted a ticketeket és a megosztásokat.",
      "With Quendrial ID your settings can sync and you reach tickets and shares.",
    ],
    button: ["Zozuz Hub megnyitása", "Open Zozuz Hub"],
    module: "hub",
  },
];

export interface OnboardingProps {
  isAuthenticated: boolean;
  onClose: () => void;
  onStartLogin: () => void;
  onNavigateApp: (id: string) => void;
}

export default function OnboardingWizardModal({
  isAuthenticated,
  onClose,
  onStartLogin,
  onNavigateApp,
}: OnboardingProps) {
  const { tr } = useI18n();
  const [step, setStep] = useState(0);
  // Back is disabled on the first step: pressed to reach it, it hands the focus to the step's
  // main button instead of letting it fall to the page.
  const primary = useRef<HTMLButtonElement>(null);
  const back = () => {
    setStep(step - 1);
    if (step - 1 === 0) primary.current?.focus();
  };
  const current = ONBOARDING_STEPS[step];
  const last = step === ONBOARDING_STEPS.length - 1;
  const close = (then?: () => void) => {
    writeLocal(ONBOARDING_STORAGE_KEY, "1");
    then?.();
    onClose();
  };
  return (
    <Modal
      look="page"
      className="wizard"
      backdropTestId="wizard-backdrop"
      label={tr("Quendrial Zozuz Varázsló — Gyors bemutató", "Quendrial Zozuz Guided Tour")}
      title={tr("Quendrial Zozuz Varázsló — Gyors bemutató", "Quendrial Zozuz Guided Tour")}
      closeLabel="×"
      onClose={() => close()}
    >
      <h3>{tr(...current.title)}</h3>
      <p>{tr(...current.body)}</p>
      <button type="button" onClick={() => close(() => onNavigateApp(current.module))}>
        {tr(...current.button)}
      </button>
      {last && (
        <div className="wizard-auth">
          {isAuthenticated ? (
            tr(
              "Quendrial ID fiókod csatlakoztatva van — minden együttműködési funkció aktív!",
              "Your Quendrial ID account is connected — collaborative features are active!",
            )
          ) : (
            <>
              {tr("Kösd össze a Quendrial ID fiókodat most!", "Connect your Quendrial ID account now!")}
              <button type="button" className="primary" onClick={() => close(onStartLogin)}>
                {tr("Belépés Quendrial ID-vel", "Sign in with Quendrial ID")}
              </button>
            </>
          )}
        </div>
      )}
      <div className="wizard-nav">
        <button type="button" disabled={step === 0} onClick={back}>
          {tr("Vissza", "Back")}
        </button>
        <div className="wizard-dots">
          {ONBOARDING_STEPS.map((_, i) => (
            <button
              key={i}
              type="button"
              aria-label={`Step ${i + 1}`}
              className={`dot ${i === step ? "active" : ""}`}
              onClick={() => setStep(i)}
            />
          ))}
        </div>
        {last ? (
          <button ref={primary} type="button" className="primary" onClick={() => close()}>
            {tr("Befejezés", "Finish")}
          </button>
        ) : (
          <button ref={primary} type="button" className="primary" onClick={() => setStep(step + 1)}>
            {tr("Tovább", "Next")}
          </button>
        )}
      </div>
    </Modal>
  );
}
