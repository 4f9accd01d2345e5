import { useOverlayTheme } from "../../shell/theme";
import ModuleNotBuilt from "../placeholder/ModuleNotBuilt";

/** The chat popover window; until the chat views are built it says so in the overlay palette. */
export default function TalkMiniPopover() {
  useOverlayTheme();
  return (
    <div className="overlay overlay-popover">
      <ModuleNotBuilt moduleId="murrowen" />
    </div>
  );
}
