// Page start: wait for the stored language's catalogue, then mount the root error boundary, the
// translation provider and the window's mode.
import { lazy, StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { ErrorBoundary } from "./shell/ErrorBoundary";
import { I18nProvider } from "./i18n/I18nProvider";
import { ensureLocaleLoaded, readStoredLanguage } from "./i18n/translate";
import { parsePageAddress } from "./shell/modes";
import { Frame } from "./shell/Frame";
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
  await ensureLocaleLoaded(lang); // a failed load still starts the page, with English pair texts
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
