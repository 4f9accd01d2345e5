// Page start: wait for the stored language's catalogue and the first module's script (and in a
// phone-sized window the phone's navigation), then mount the root error boundary, the translation
// provider and the window's mode.
import { lazy, StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { ErrorBoundary } from "./shell/ErrorBoundary";
import { I18nProvider } from "./i18n/I18nProvider";
import { ensureLocaleLoaded, readStoredLanguage } from "./i18n/translate";
import { parsePageAddress } from "./shell/modes";
import { Frame } from "./shell/Frame";
import { loadModuleView } from "./shell/views";
import { PhoneNavigation } from "./shell/phone-navigation-part";
import { deviceClassOf } from "./shell/theme";
import "./styles/theme.css";
import "./styles/app.css";
import "./components/components.css";

const TalkBubbleOverlay = lazy(() => import("./views/overlay/TalkBubbleOverlay"));
const TalkMiniPopover = lazy(() => import("./views/overlay/TalkMiniPopover"));

function ModeRouter() {
  const address = parsePageAddress(window.location.search);
  if (address.overlay === "talk-bubble")
    return (
      <Suspense fallback={null}>
        <TalkBubbleOverlay />
      </Suspense>
    );
  if (address.overlay === "talk-popover")
    return (
      <Suspense fallback={null}>
        <TalkMiniPopover />
      </Suspense>
    );
  return <Frame address={address} />;
}

async function start() {
  const lang = readStoredLanguage();
  // The module the frame opens with loads beside the catalogue, so that the frame's first pass
  // draws its view (and the view asks for its rows with the frame's own first requests) instead
  // of a placeholder replaced once the script has arrived behind the frame's start-up work. A
  // failed load is the view's to show.
  const address = parsePageAddress(window.location.search);
  const firstView = address.overlay ? null : loadModuleView(address.app ?? "varmello").catch(() => undefined);
  // So does the phone's navigation in a phone-sized window (a failed load is the frame's to retry).
  const phoneNavigation =
    !address.overlay && deviceClassOf(window.innerWidth) === "phone" ? PhoneNavigation.preload() : null;
  // A failed catalogue load still starts the page, with English pair texts.
  await Promise.all([ensureLocaleLoaded(lang), firstView, phoneNavigation]);
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <ErrorBoundary scope="app">
        <I18nProvider initialLang={lang}>
          <ModeRouter />
        </I18nProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
}

void start();
