// The chat feed's attachment addresses: each with the token of the service's connection and a
// version that changes when the service says the attachment became ready, so that a picture or
// file that failed to load is asked for again; the ones that failed show as failed until then.
import { useState } from "react";
import { attachmentLink } from "./attachment-link";
import type { AttachmentLinks } from "./ChatFeed";
import type { TalkAttachment } from "./chat-rules";

export function useAttachmentLinks(connection: { url: string; token: string } | null) {
  const [versions, setVersions] = useState<Record<string, number>>({});
  const [failed, setFailed] = useState<Set<string>>(() => new Set());
  const links: AttachmentLinks = {
    address: (attachment: TalkAttachment, download: boolean) =>
      attachmentLink(connection, attachment, versions[attachment.id] ?? 0, download) ?? "",
    failed,
    onFailed: (id) => setFailed((old) => new Set(old).add(id)),
  };
  /** The attachment became ready: its address changes and it is no longer failed. */
  const ready = (id: string) => {
    setFailed((old) => {
      const next = new Set(old);
      next.delete(id);
      return next;
    });
    setVersions((old) => ({ ...old, [id]: Date.now() }));
  };
  return { links, ready };
}
