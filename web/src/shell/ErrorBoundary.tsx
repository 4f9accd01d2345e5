import { Component, type ErrorInfo, type ReactNode } from "react";
import { formatPair, translatePair, readStoredLanguage } from "../i18n/translate";

interface Props {
  scope: "app" | "module";
  moduleId?: string;
  onReturnHome?: () => void;
  children: ReactNode;
}

interface State {
  error: Error | null;
  copied: boolean;
}

/** Keeps a render error inside its scope: the whole page ("app") or one module view ("module"),
 *  so a failing view leaves the rail and header working. */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, copied: false };

  static getDerivedStateFromError(error: Error): Partial<State> {
    return { error, copied: false };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    // Preact's compatibility layer passes no component stack
    console.error(`[Quendrial ErrorBoundary:${this.props.scope}]`, error, info?.componentStack ?? "");
  }

  private tr(hu: string, en: string): string {
    // the boundary may sit outside the translation provider, so it reads the language itself
    return translatePair(readStoredLanguage(), hu, en);
  }

  private copy = async () => {
    const { scope, moduleId } = this.props;
    const error = this.state.error;
    const head = `Quendrial Zozuz Error (${scope}${moduleId ? `:${moduleId}` : ""})`;
    const text = [head, error?.message || "Unknown render error", error?.stack ?? ""].join("\n\n");
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      // a failed clipboard write is ignored
    }
    this.setState({ copied: true });
  };

  render() {
    const { error, copied } = this.state;
    if (!error) return this.props.children;
    const { scope, moduleId, onReturnHome } = this.props;
    const tr = (hu: string, en: string) => this.tr(hu, en);
    const suffix = moduleId ? ` (${moduleId})` : "";
    return (
      <div className={`error-panel error-panel-${scope}`} role="alert">
        <h2>
          {scope === "module"
            ? formatPair(readStoredLanguage(), "A modul hibába ütközött{0}", "Module encountered an error{0}", [suffix])
            : tr(
                "A Quendrial Zozuz felület váratlan hibába ütközött",
                "Quendrial Zozuz encountered an unexpected error",
              )}
        </h2>
        <p>{error.message || tr("Váratlan megjelenítési hiba történt.", "An unexpected rendering error occurred.")}</p>
        <div className="error-actions">
          <button type="button" onClick={() => this.setState({ error: null })}>
            {tr("Újrapróbálás", "Retry")}
          </button>
          {scope === "module" ? (
            <button
              type="button"
              onClick={() => {
                this.setState({ error: null });
                onReturnHome?.();
              }}
            >
              {tr("Vissza a Varmello-ba", "Return to Varmello")}
            </button>
          ) : (
            <button type="button" onClick={() => window.location.reload()}>
              {tr("Újratöltés", "Reload")}
            </button>
          )}
          <button type="button" onClick={this.copy}>
            {copied ? tr("✓ Másolva", "✓ Copied") : tr("Hiba másolása", "Copy error details")}
          </button>
        </div>
      </div>
    );
  }
}
