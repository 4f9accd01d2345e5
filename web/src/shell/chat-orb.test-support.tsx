// For the chat orb's tests: the orb of an offline page with no unread chat and no room asked for,
// whose callbacks do nothing, with `props` over it. Never part of the page.
import type { ComponentProps } from "react";
import { ChatOrb } from "./ChatOrb";

export const quietOrb = (props: Partial<ComponentProps<typeof ChatOrb>> = {}) => (
  <ChatOrb
    heads={[]}
    latest={null}
    clearLatest={() => {}}
    requestedChannelId={null}
    online={false}
    onOpenChat={() => {}}
    onOpenModule={() => {}}
    showToast={() => {}}
    {...props}
  />
);
