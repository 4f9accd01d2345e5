// The editor's open tabs, kept for the page's lifetime (they outlive the view), with drafts of
// unsaved text in browser storage. The file reads and writes are handed in, so the rules of
// opening, saving, Save As and closing can be tested without a service.
import { blankNote, lastSegmentOf, tabId } from "./editor-rules";

export interface EditorTab {
  id: string;
  uri: string;
  name: string;
  content: string;
  savedContent: string;
  dirty: boolean;
  /** The file's read failed when the tab opened (the service away, a refusal): the stub shown is
   *  not the file, so a save reads it first rather than write the stub over what it holds. */
  unread?: boolean;
}

/** A save of a tab whose file had not been read found the file readable now: it was loaded into
 *  the tab instead of being overwritten (the user's own text, if any, is kept to save again). */
export class FileReadAtSave extends Error {
  constructor() {
    super("the file was read at save time instead of overwritten");
    this.name = "FileReadAtSave";
  }
}

/** A save of a tab whose file had not been read found the file there but still unreadable (above
 *  the reader's size limit, not a regular file, refused): the stub or the typed text is not
 *  written over it. `reason` is what the read answered. */
export class FileUnreadableAtSave extends Error {
  constructor(readonly reason: unknown) {
    super("the file exists but could not be read, so it was not overwritten");
    this.name = "FileUnreadableAtSave";
  }
}

export interface TabsState {
  tabs: EditorTab[];
  activeId: string | null;
}

export interface EditorIo {
  readText: (uri: string) => Promise<string>;
  writeText: (uri: string, content: string) => Promise<void>;
  /** Whether anything is at the location (a file that cannot be read included). */
  exists: (uri: string) => Promise<boolean>;
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem">;
}

export const draftKey = (uri: string) => `lintorve-draft:${uri}`;

/** What a tab whose file was not read starts with. */
const stubOf = (name: string) => `# ${name}\n\n`;

export class EditorTabs {
  private state: TabsState = { tabs: [], activeId: null };
  private listeners = new Set<() => void>();

  constructor(private io: EditorIo) {}

  snapshot = (): TabsState => this.state;

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(next: TabsState) {
    this.state = next;
    for (const listener of this.listeners) listener();
  }

  private change(id: string, change: (tab: EditorTab) => EditorTab) {
    this.set({ ...this.state, tabs: this.state.tabs.map((tab) => (tab.id === id ? change(tab) : tab)) });
  }

  select(id: string) {
    this.set({ ...this.state, activeId: id });
  }

  update(id: string, content: string) {
    this.change(id, (tab) => ({ ...tab, content, dirty: content !== tab.savedContent }));
  }

  /** Opens a file, or activates its tab; a stored draft that differs from the file wins. A file
   *  that is `unwritten` (a blank note's new name) is not read: it opens as the stub that a failed
   *  read gives. */
  async open(uri: string, name?: string, unwritten = false) {
    const open = this.state.tabs.find((tab) => tab.uri === uri);
    if (open) {
      this.select(open.id);
      return open;
    }
    const title = name || lastSegmentOf(uri) || "document.md";
    let saved = "";
    let content = stubOf(title);
    let unread = false;
    if (!unwritten)
      try {
        saved = await this.io.readText(uri);
        content = saved;
      } catch {
        // The stub stays (a new file's start); a save reads the file first.
        unread = true;
      }
    const draft = this.io.storage.getItem(draftKey(uri));
    if (draft !== null && draft !== saved) content = draft;
    const tab: EditorTab = {
      id: tabId(),
      uri,
      name: title,
      content,
      savedContent: saved,
      dirty: content !== saved,
      ...(unread ? { unread } : {}),
    };
    this.set({ tabs: [...this.state.tabs, tab], activeId: tab.id });
    return tab;
  }

  async openBlank(folder: string, english: boolean, now = new Date()) {
    // its name is new to the millisecond: reading it would only fail (and log a failed request)
    const note = blankNote(folder, english, now);
    return this.open(note.uri, note.name, true);
  }

  /** Keeps a dirty tab's text as its draft. Browser storage is small (a few megabytes for the
   *  whole page, every kept draft counted): a text it refuses is not kept, and the file's older
   *  draft goes with it, so that it cannot come back over the file as the unsaved text. */
  saveDraft(tab: EditorTab) {
    if (!tab.dirty) return;
    try {
      this.io.storage.setItem(draftKey(tab.uri), tab.content);
    } catch {
      this.io.storage.removeItem(draftKey(tab.uri));
    }
  }

  /** Writes the tab; the draft goes, the tab is saved. Throws what the write threw. */
  async save(id: string) {
    const tab = this.state.tabs.find((t) => t.id === id);
    if (!tab) return;
    if (tab.unread) {
      let file: string | null = null;
      let readFailure: unknown = null;
      try {
        file = await this.io.readText(tab.uri);
      } catch (failure) {
        readFailure = failure;
      }
      // Still unreadable: a new file is made by the write, but a file that is there and cannot be
      // read (too large for the reader, a device, a refusal) is never replaced by the tab's text.
      if (file === null && (await this.io.exists(tab.uri))) throw new FileUnreadableAtSave(readFailure);
      if (file !== null) {
        // The user's own text is kept to save again; a stub or a text left as it was read is
        // replaced by the file.
        const edited = tab.dirty && tab.content !== stubOf(tab.name);
        this.change(id, (t) => {
          const content = edited ? t.content : file;
          return { ...t, content, savedContent: file, dirty: content !== file, unread: undefined };
        });
        throw new FileReadAtSave();
      }
    }
    const content = tab.content;
    await this.io.writeText(tab.uri, content);
    this.io.storage.removeItem(draftKey(tab.uri));
    this.change(id, (t) => ({ ...t, savedContent: content, dirty: t.content !== content, unread: undefined }));
  }

  /** Writes every dirty tab; answers how many were written and the failures. */
  async saveAll(): Promise<{ written: number; failures: { name: string; error: unknown }[] }> {
    const failures: { name: string; error: unknown }[] = [];
    let written = 0;
    for (const tab of this.state.tabs.filter((t) => t.dirty)) {
      try {
        await this.save(tab.id);
        written++;
      } catch (error) {
        failures.push({ name: tab.name, error });
      }
    }
    return { written, failures };
  }

  /** After the content was written to `uri`: as a copy a tab on that URI (new or open) takes it. */
  savedAs(id: string, uri: string, name: string, asCopy: boolean) {
    const tab = this.state.tabs.find((t) => t.id === id);
    if (!tab) return;
    const content = tab.content;
    if (asCopy) {
      const other = this.state.tabs.find((t) => t.uri === uri && t.id !== id);
      if (other) {
        this.change(other.id, (t) => ({ ...t, content, savedContent: content, dirty: false }));
        this.select(other.id);
        return;
      }
      const copy: EditorTab = { id: tabId(), uri, name, content, savedContent: content, dirty: false };
      this.set({ tabs: [...this.state.tabs, copy], activeId: copy.id });
      return;
    }
    this.io.storage.removeItem(draftKey(tab.uri));
    this.change(id, (t) => ({ ...t, uri, name, savedContent: content, dirty: false }));
  }

  /** The file changed on disk (a restored version): its text becomes the tab's, saved. */
  replaceSaved(id: string, content: string) {
    const tab = this.state.tabs.find((t) => t.id === id);
    if (!tab) return;
    this.io.storage.removeItem(draftKey(tab.uri));
    this.change(id, (t) => ({ ...t, content, savedContent: content, dirty: false }));
  }

  /** The file changed on disk but could not be read again: the tab's text is no longer the
   *  file's, so a save reads the file first instead of writing the old text over it. */
  changedUnread(id: string) {
    this.change(id, (t) => ({ ...t, unread: true }));
  }

  /** Removes the tab (its draft stays); the first remaining tab becomes active. */
  close(id: string) {
    const tabs = this.state.tabs.filter((t) => t.id !== id);
    const activeId = this.state.activeId === id ? (tabs[0]?.id ?? null) : this.state.activeId;
    this.set({ tabs, activeId });
  }
}
