// The button that installs an app or widget into the workspace, or takes it out again once it is
// installed; the marketplace dialog and the control deck's marketplace tab show it on each card.
import { useI18n } from "../../i18n/I18nProvider";
import type { MarketActions } from "./market-actions";

export function InstallToggleButton({
  item,
  installed,
  market,
  testId,
  highlight = true,
}: {
  item: { id: string; kind: string };
  installed: boolean;
  market: Pick<MarketActions, "onToggleApp" | "onToggleWidget">;
  testId?: string;
  /** Whether a not yet installed item's button is the card's primary one. */
  highlight?: boolean;
}) {
  const { tr } = useI18n();
  return (
    <button
      type="button"
      className={highlight && !installed ? "primary" : undefined}
      onClick={() => (item.kind === "widget" ? market.onToggleWidget(item.id) : market.onToggleApp(item.id))}
      data-testid={testId}
    >
      {installed ? tr("✓ Telepítve", "✓ Installed") : tr("Telepítés", "Install")}
    </button>
  );
}
