// The bubble's heads: one per room, newest room first, with its message count and last text.

export interface BubbleMessage {
  id: string;
  channel_id: string;
  sender: string;
  body: string;
  created_at_ms: number;
}

export interface BubbleHead {
  channelId: string;
  sender: string;
  body: string;
  count: number;
  lastAt: number;
}

export function bubbleHeads(messages: readonly BubbleMessage[], limit = 5): BubbleHead[] {
  const heads = new Map<string, BubbleHead>();
  const seen = new Set<string>();
  for (const message of [...messages].sort((a, b) => a.created_at_ms - b.created_at_ms)) {
    if (!message.channel_id || seen.has(message.id)) continue;
    seen.add(message.id);
    const head = heads.get(message.channel_id);
    heads.set(message.channel_id, {
      channelId: message.channel_id,
      sender: message.sender,
      body: message.body,
      count: (head?.count ?? 0) + 1,
      lastAt: message.created_at_ms,
    });
  }
  return [...heads.values()].sort((a, b) => b.lastAt - a.lastAt).slice(0, limit);
}
