// The relay's texts the service writes: its state on the sync dashboard and the network mode's
// answer, and the refusals of a relay credential.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "A közvetítő szerver (relay) nem érhető el, a közvetlen kapcsolatok működnek tovább.":
      "The relay server cannot be reached; direct connections keep working.",
    "Add meg a közvetítő szerver (relay) felhasználónevét.": "Enter the relay server's username.",
    "Add meg a közvetítő szerver (relay) jelszavát.": "Enter the relay server's password.",
    "A felhasználónév nem tartalmazhat vezérlőkaraktert (például sortörést).":
      "The username must not contain control characters (such as a line break).",
    "A jelszó nem tartalmazhat vezérlőkaraktert (például sortörést).":
      "The password must not contain control characters (such as a line break).",
    "A felhasználónév legfeljebb 512 bájt lehet.": "The username may be at most 512 bytes.",
    "A jelszó legfeljebb 512 bájt lehet.": "The password may be at most 512 bytes.",
    "Adj meg vagy felhasználónevet és jelszót, vagy tokent, a kettőt együtt nem.":
      "Enter either a username and password or a token, not both.",
    "A token nem tartalmazhat vezérlőkaraktert (például sortörést).":
      "The token must not contain control characters (such as a line break).",
    "A token legfeljebb 512 bájt lehet.": "The token may be at most 512 bytes.",
  },
  [],
);
