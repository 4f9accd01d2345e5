// The inbox's card about a Telegram channel: the bot, how many chats it has found, the way to an
// automation rule for it, and what a bot can and cannot receive.
import { Bot } from "lucide-react";
import { parseConfig } from "./connectors-rules";
import type { Draevolinth } from "./useDraevolinth";

export function TelegramInfo({ connectors }: { connectors: Draevolinth }) {
  const { tr, trf, channel, chats } = connectors;
  if (!channel) return null;
  const config = parseConfig(channel.config_json);
  const botUser = typeof config.bot_username === "string" && config.bot_username ? config.bot_username : "";
  return (
    <div className="fc-card cn-info" data-testid="cn-telegram-info">
      <div className="st-row">
        <Bot size={16} />
        <strong className="st-grow">{botUser || channel.name}</strong>
        <span className="cn-badge" data-testid="cn-telegram-chats">
          {chats.length > 0
            ? trf("{0} felderített chat/csoport", "{0} discovered chat(s)", [chats.length])
            : tr("Nincs még felderített chat", "No chats discovered yet")}
        </span>
        {connectors.openRuvellan && (
          <button type="button" data-testid="cn-telegram-rule" onClick={connectors.openRuvellan}>
            {tr("Ruvellan bot szabály hozzáadása", "Create Ruvellan Bot Rule")}
          </button>
        )}
      </div>
      <p className="fc-muted">
        {tr(
          "A bot csak a bekötés után küldött üzeneteket kapja meg (/start, közvetlen vagy csoportüzenet). A szinkronizált üzenetek a helyi előzményekben maradnak.",
          "A bot receives only messages sent after it was linked (/start, direct or group messages). Synced messages stay in the local history.",
        )}
      </p>
    </div>
  );
}
