// One icon per module for the rail, the palette and the bottom navigation.
import {
  Folder, Copy, HardDrive, Code2, PenTool, KanbanSquare, StickyNote, Camera, Clipboard, Timer,
  RefreshCw, Shield, Cloud, MessagesSquare, MonitorSmartphone, Bot, Contact, Network, Cpu, Boxes,
  Activity, KeyRound, Plug, Brain, EyeOff, Globe, Newspaper, type LucideIcon,
} from "lucide-react";

export const MODULE_ICONS: Record<string, LucideIcon> = {
  varmello: Folder, brindlet: Copy, drives: HardDrive, lintorve: Code2, tessorin: PenTool,
  haldervinor: KanbanSquare, wendolary: StickyNote, omberlayne: Camera, pellinor: Clipboard,
  ruvellan: Timer, sync: RefreshCw, vault: Shield, astrevina: Cloud, murrowen: MessagesSquare,
  corvastine: MonitorSmartphone, thaddrien: Bot, benthalursia: Contact, tollevarmiquen: Network,
  jorrimund: Cpu, ustervane: Boxes, kelvastrope: Activity, gantrell: KeyRound, draevolinth: Plug,
  ysmerwood: Brain, palquinder: EyeOff, skarvel: Globe, hub: Newspaper,
};
