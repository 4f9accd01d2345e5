import { useOverlayTheme } from "../../shell/theme";
import ModuleNotBuilt from "../placeholder/ModuleNotBuilt";

/** The chat bubble window; until the chat views are built it says so in the overlay palette. */
export default function TalkBubbleOverlay() {
  useOverlayTheme();
  return (
    <div className="overlay overlay-bubble">
      <ModuleNotBuilt moduleId="murrowen" />
    </div>
  );
}
