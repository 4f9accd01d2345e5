// The chat's service texts: the default room's topic, the directory's tags and the topics of
// direct chats opened without one; the chat view and its overlays show them.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    // The default room's topic, and the chat directory's tags of the own person, the person of a
    // connected machine and a person seen on a device of the device directory.
    "Csapatkommunikáció, élő hangátírás, fájlmegosztás és whiteboard":
      "Team communication, live transcription, file sharing and whiteboard",
    Te: "You",
    "Csatlakozott gép": "Connected machine",
    Csapattárs: "Teammate",
  },
  [
    // The topics of direct chats opened without one.
    ["Quendrial ID privát beszélgetés: {0}", "Quendrial ID private chat: {0}"],
    ["Közvetlen gép-gép kapcsolat: {0} ↔ {1}", "Direct machine link: {0} ↔ {1}"],
    ["AI Agent csatorna: {0}", "AI Agent channel: {0}"],
  ],
);
