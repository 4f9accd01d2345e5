// The messaging connectors' refusals and warnings.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";
import "./mail-addresses";

registerServiceTexts(
  {
    // The messaging connectors: a bot check without a token, a send to Telegram without a chat, a
    // channel saved while the vault is locked.
    "Add meg a Bot Tokent (@BotFather), vagy mentsd el előbb a csatornát.":
      "Enter the bot token (@BotFather), or save the channel first.",
    // A send or sync of a Telegram channel whose bot token is not stored.
    "Hiányzik a Telegram Bot Token (@BotFather). Add meg a csatorna szerkesztésénél!":
      "The Telegram bot token (@BotFather) is missing. Enter it in the channel's settings!",
    "Hiányzik a Telegram Bot Token.": "The Telegram bot token is missing.",
    // A sync of a Slack or Teams channel without its credentials, and a channel or message deleted
    // in another window since the list was read.
    "Hiányzik a Slack Bot Token.": "The Slack bot token is missing.",
    "Hiányzik a Slack csatorna ID (pl. C012345).": "The Slack channel ID (e.g. C012345) is missing.",
    "Hiányzik az Entra ID Client Secret.": "The Entra ID client secret is missing.",
    "Csatorna nem található.": "Channel not found.",
    "Üzenet nem található.": "Message not found.",
    // A send through a webhook or REST channel that has no address.
    "Add meg a HTTP/HTTPS végpont URL-t.": "Enter the HTTP/HTTPS endpoint URL.",
    "Nincs beállított Telegram Chat ID. Nyisd meg a botot Telegramon, küldj neki egy /start üzenetet (vagy add hozzá csoporthoz), majd kattints a 'Szinkronizálás' gombra!":
      "No Telegram chat ID is set. Open the bot on Telegram, send it /start (or add it to a group), then press the sync button!",
    "A Vuduvuv Vault zárolva van: a kulcs biztonságos helyi eszközkulccsal (ChaCha20-Poly1305) került tárolásra, így a csatorna azonnal működik.":
      "The Vuduvuv Vault is locked: the key was stored with the secure local device key (ChaCha20-Poly1305), so the channel works at once.",
  },
  [
    // The connectors' refusals: the network mode, a role's right, an MCP server that did not answer.
    [
      "A Helyi / Air-Gapped tűzfal tiltja a külső kapcsolatokat ({0}). Kapcsold át a Hálózati Módot.",
      "The local / air-gapped firewall blocks outside connections ({0}). Switch the network mode.",
    ],
    [
      "A(z) '{0}' művelet nincs engedélyezve a(z) '{1}' szerepkörben.",
      "The '{0}' action is not allowed in the '{1}' role.",
    ],
    [
      "Az MCP folyamat elindult ({0}), de 6 másodpercen belül nem válaszolt a JSON-RPC initialize kérésre.",
      "The MCP process started ({0}) but did not answer the JSON-RPC initialize request within 6 seconds.",
    ],
  ],
);
