// The commander's context menu with its items, fetched when a menu first opens.
import { ContextMenu } from "./ContextMenu";
import { menuItems, type MenuContext } from "./context-menu-items";
import type { FileEntry } from "./pane-rules";
import type { Side } from "./pane-state";

export default function CommanderMenu({
  context,
  side,
  entry,
  ...menu
}: {
  context: MenuContext;
  side: Side;
  entry: FileEntry | null;
  x: number;
  y: number;
  phone: boolean;
  title: string;
  onClose: () => void;
}) {
  return <ContextMenu {...menu} items={menuItems(context, side, entry)} />;
}
