// The English twins of the outside channels': refusals and answers of e-mail, SMS, chat and webhook senders.
// Loaded with the service's other answer texts (service-answers.ts).
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "Az e-mail cím nem tartalmazhat sortörést (CR, LF) vagy NUL karaktert.":
      "An e-mail address cannot hold a line break (CR, LF) or a NUL character.",
    "HTTP Email küldéshez feladó és címzett e-mail cím szükséges.":
      "Sending HTTP e-mail needs a sender and a recipient address.",
    "Hiányzik a Mailgun API kulcs.": "The Mailgun API key is missing.",
    "Mailgun küldéshez címzett e-mail cím szükséges.": "Sending with Mailgun needs a recipient e-mail address.",
    "Quendrial Draevolinth üzenet": "Quendrial Draevolinth message",
    "Hiányzik a jelszó / Auth Token a Basic hitelesítéshez.":
      "The password / Auth Token for Basic authentication is missing.",
    "Hiányzik a felhasználónév / Account SID a Basic hitelesítéshez.":
      "The user name / Account SID for Basic authentication is missing.",
    "Hiányzik az API kulcs a fejléc hitelesítéshez.": "The API key for header authentication is missing.",
    "Hiányzik a Webhook aláíró kulcs (HMAC Secret).": "The webhook signing key (HMAC secret) is missing.",
    "Hiányzik az OAuth2 Client Secret.": "The OAuth2 Client Secret is missing.",
    "Hiányzik a Microsoft Entra Tenant ID.": "The Microsoft Entra Tenant ID is missing.",
    "MCP stdin nem elérhető": "MCP stdin not available",
    "MCP stdout nem elérhető": "MCP stdout not available",
    "Az OAuth2 hitelesítéshez Token URL, Client ID és Client Secret szükséges.":
      "OAuth2 authentication needs a Token URL, a Client ID and a Client Secret.",
    "Hiányzik az access_token az OAuth2 válaszból.": "The OAuth2 answer has no access_token.",
    "Twilio SMS küldéshez Account SID, feladó és címzett szám kell.":
      "Sending a Twilio SMS needs an Account SID, a sender and a recipient number.",
    "WhatsApp Cloud API küldéshez Phone Number ID és alapértelmezett címzett szám kell.":
      "Sending through the WhatsApp Cloud API needs a Phone Number ID and a default recipient number.",
    "Hiányzik a WhatsApp Access Token.": "The WhatsApp Access Token is missing.",
    "Hiányzik a Slack Bot OAuth Token (xoxb-...).": "The Slack Bot OAuth Token (xoxb-...) is missing.",
    "Add meg a Slack csatorna azonosítóját (#csatorna vagy C...).": "Give the Slack channel's id (#channel or C...).",
    "Hiányzik a Teams Team ID vagy Channel ID a Microsoft Graph küldéshez.":
      "The Teams Team ID or Channel ID for sending through Microsoft Graph is missing.",
    "Telegram válasz olvasási hiba": "Error reading the Telegram answer",
    "Érvénytelen Telegram válasz": "Invalid Telegram answer",
    "Telegram getUpdates olvasási hiba": "Error reading Telegram getUpdates",
    "Érvénytelen Telegram getUpdates JSON": "Invalid Telegram getUpdates JSON",
    "Hiányzó result mező a Telegram getMe válaszból": "The Telegram getMe answer has no result field",
    "Az elküldendő Telegram üzenet nem lehet üres.": "A Telegram message to send cannot be empty.",
    "Telegram válasz hiba": "Telegram answer error",
    "Telegram sendMessage válasz hiba": "Telegram sendMessage answer error",
    "[Fotó érkezett]": "[Photo received]",
    "[Hangüzenet érkezett]": "[Voice message received]",
    "Add meg a Mailgun domain nevet (pl. mg.pelda.hu).": "Give the Mailgun domain name (e.g. mg.example.com).",
    "OAuth2 hiba": "OAuth2 error",
    "Add meg az SMS Gateway URL-t.": "Give the SMS gateway URL.",
    "Add meg a WhatsApp Gateway URL-t.": "Give the WhatsApp gateway URL.",
    "Add meg a Slack Incoming Webhook URL-t.": "Give the Slack incoming webhook URL.",
    "Slack hiba": "Slack error",
    "Add meg a Microsoft Teams Workflow / Webhook URL-t.": "Give the Microsoft Teams Workflow / Webhook URL.",
    "Microsoft Graph hiba": "Microsoft Graph error",
    "Telegram API hiba": "Telegram API error",
    "Ismeretlen Telegram Bot API hiba": "Unknown Telegram Bot API error",
    "Telegram getUpdates hiba": "Telegram getUpdates error",
    "Ismeretlen Telegram getUpdates hiba": "Unknown Telegram getUpdates error",
    "Ismeretlen Telegram sendMessage hiba": "Unknown Telegram sendMessage error",
    "Add meg a Push Gateway URL-t (pl. https://ntfy.sh/quendrial-alerts).":
      "Give the push gateway URL (e.g. https://ntfy.sh/quendrial-alerts).",
  },
  [
    [
      "A csatolmány csak a csatornához választott mellékletmappából (attachment_folder) küldhető: {0}",
      "An attachment can be sent only from the attachment folder chosen for the channel (attachment_folder): {0}",
    ],
    [
      "Érvénytelen HTTP fejlécnév: {0} (csak betűk, számjegyek és !#$%&'*+-.^_`|~ jelek)",
      "Invalid HTTP header name: {0} (letters, digits and the signs !#$%&'*+-.^_`|~ only)",
    ],
    [
      "A(z) {0} fejléc értéke nem tartalmazhat sortörést (CR, LF) vagy NUL karaktert.",
      "The value of the {0} header cannot hold a line break (CR, LF) or a NUL character.",
    ],
    [
      "A választott hitelesítéshez ({0}) Token / API Kulcs megadása kötelező.",
      "The chosen authentication ({0}) needs a Token / API key.",
    ],
    [
      "Az MCP folyamat ({0}) 8 MiB-nál hosszabb sort írt a kimenetére.",
      "The MCP process ({0}) wrote a line longer than 8 MiB to its output.",
    ],
    ["Érvénytelen Telegram sendMessage válasz (HTTP {0}): {1}", "Invalid Telegram sendMessage answer (HTTP {0}): {1}"],
    ["Nem sikerült elindítani az MCP parancsot ({0}): {1}", "Could not start the MCP command ({0}): {1}"],
    ["Teams Webhook küldés sikertelen (HTTP {0}): {1}", "Teams webhook send failed (HTTP {0}): {1}"],
    ["Érvénytelen OAuth2 token JSON (HTTP {0}): {1}", "Invalid OAuth2 token JSON (HTTP {0}): {1}"],
    ["Teams Graph küldés sikertelen (HTTP {0}): {1}", "Teams Graph send failed (HTTP {0}): {1}"],
    ["A fájlnév nem tartalmazhat sortörést: {0}", "A file name cannot hold a line break: {0}"],
    ["OAuth2 token elutasítva (HTTP {0}): {1}", "OAuth2 token refused (HTTP {0}): {1}"],
    ["Telegram küldési hiba (HTTP {0}): {1}", "Telegram send error (HTTP {0}): {1}"],
    ["Telegram kapcsolódási hiba: {0}", "Telegram connection error: {0}"],
    ["Érvénytelen űrlapmező név: {0}", "Invalid form field name: {0}"],
    ["Érvénytelen tartalomtípus: {0}", "Invalid content type: {0}"],
    ["OAuth2 token lekérés hiba: {0}", "OAuth2 token request error: {0}"],
    ["Telegram sendMessage hiba: {0}", "Telegram sendMessage error: {0}"],
    ["Telegram getUpdates hiba: {0}", "Telegram getUpdates error: {0}"],
    ["Slack Webhook HTTP {0} hiba.", "Slack webhook HTTP {0} error."],
    ["Mailgun küldési hiba: {0}", "Mailgun send error: {0}"],
    ["Végpont hiba (HTTP {0}): {1}", "Endpoint error (HTTP {0}): {1}"],
    ["Mailgun hiba (HTTP {0}): {1}", "Mailgun error (HTTP {0}): {1}"],
    ["Mobil Push HTTP {0} hiba.", "Mobile push HTTP {0} error."],
    ["MCP initialize hiba: {0}", "MCP initialize error: {0}"],
    ["WhatsApp API hiba: {0}", "WhatsApp API error: {0}"],
    ["átirányítás ide: {0}", "redirected to: {0}"],
    ["Twilio SMS hiba: {0}", "Twilio SMS error: {0}"],
    ["Email API hiba: {0}", "Email API error: {0}"],
    ["Slack API hiba: {0}", "Slack API error: {0}"],
    ["[Fotó] {0}", "[Photo] {0}"],
  ],
);
