// The preview of one document: the whole redacted text (the list carries only its opening), the
// local rehydration toggle, the access dialog, the local summary, and the footer's create-task,
// open-original and close buttons.
import { sourceKindText } from "./source-kind";
import { ClipboardList, FolderOpen, Lock, ShieldCheck, Sparkles } from "lucide-react";
import { useEffect, useState } from "react";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { stateText } from "../../helpers/state-names";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { Modal } from "../../components/Modal";
import { piiTokens, type BrainDoc } from "./knowledge-rules";
import "../../styles/commander.css";
import { errorText } from "../../components/error-text";
import { useToastedAction } from "../../components/useToastedAction";
import { isGoneRecord } from "../../helpers/stale-record";

export interface DocPreviewDialogProps {
  doc: BrainDoc;
  toast: (text: string) => void;
  onClose: () => void;
  /** The document as an answer returned it (a summary): the list and the preview take it. */
  onReplaced: (doc: BrainDoc) => void;
  onAccess: (doc: BrainDoc) => void;
  /** Offered by the frame: hands the document to the projects module as a new task. */
  onCreateTask?: (doc: BrainDoc) => void;
  onOpenSource?: (uri: string) => void;
  /** The document is not there any more (deleted in another window): the view says so. */
  onGone: () => void;
}

export function DocPreviewDialog(props: DocPreviewDialogProps) {
  const { tr, trf } = useI18n();
  const { doc, toast, onGone } = props;
  // An action on a document deleted meanwhile tells that it is gone instead of its failure.
  const unlessGone = (action: () => Promise<void>) => async () => {
    try {
      await action();
    } catch (failure) {
      if (!isGoneRecord(failure)) throw failure;
      onGone();
    }
  };
  const [whole, setWhole] = useState<BrainDoc>(doc);
  const [rehydrated, setRehydrated] = useState<string | null>(null);
  const enriching = useToastedAction(toast);
  const rehydrating = useToastedAction(toast);
  // A new document (or a replaced one) starts anonymised; the whole text is fetched for it.
  const [shownId, setShownId] = useState(doc.id);
  if (shownId !== doc.id) {
    setShownId(doc.id);
    setRehydrated(null);
  }
  useEffect(() => {
    let current = true;
    setWhole(doc);
    api
      .brainDocGet(doc.id)
      .then((answer) => current && setWhole({ ...doc, ...(answer as BrainDoc) }))
      .catch((failure) => {
        if (!current) return;
        if (isGoneRecord(failure)) onGone();
        else toast(errorText(failure));
      });
    return () => {
      current = false;
    };
  }, [doc, toast, onGone]);

  const rehydrate = async () => {
    // The button toggles: a shown rehydrated text goes back to the anonymised one.
    if (rehydrated !== null) {
      setRehydrated(null);
      return;
    }
    await rehydrating.run(
      unlessGone(async () => {
        const answer = (await api.brainDocRehydrate(whole.id, { body: {} })) as {
          rehydrated_markdown: string;
          vault_unlocked: boolean;
        };
        setRehydrated(answer.rehydrated_markdown);
        // Only a document that holds tokens needs the vault; one without them is its own text.
        if (!answer.vault_unlocked && whole.pii_tokens_count > 0)
          toast(
            tr(
              "A Vault zárolva van — a kulcspár visszafejtéséhez előbb oldd fel a Vuduvuv Vaultot.",
              "Vault is locked — unlock VO Daduz to rehydrate PII tokens.",
            ),
          );
      }),
    );
  };
  const enrich = () =>
    enriching.run(
      unlessGone(async () => {
        const answer = (await api.brainDocEnrich(whole.id, { body: {} })) as { doc: BrainDoc; engine: string };
        setRehydrated(null);
        setWhole(answer.doc);
        props.onReplaced(answer.doc);
        toast(
          trf("Lokális AI összefoglaló elkészült ({0}).", "Zero-Cloud AI summary appended ({0}).", [answer.engine]),
        );
      }),
    );

  const local = whole.source_uri.startsWith("local://");
  const tokens = piiTokens(whole.markdown_anonymized).length;
  return (
    <Modal
      title={whole.title}
      testId="kb-preview-dialog"
      wide
      onClose={props.onClose}
      footer={
        <>
          {props.onCreateTask && (
            <button type="button" data-testid="kb-create-task" onClick={() => props.onCreateTask?.(whole)}>
              <ClipboardList size={14} /> {tr("Feladat létrehozása", "Create task")}
            </button>
          )}
          {local && props.onOpenSource && (
            <button
              type="button"
              data-testid="kb-open-source"
              onClick={() => {
                props.onClose();
                props.onOpenSource?.(whole.source_uri);
              }}
            >
              <FolderOpen size={14} /> {tr("Eredeti megnyitása", "Open original")}
            </button>
          )}
          <button type="button" data-testid="kb-preview-close" onClick={props.onClose}>
            {tr("Bezárás", "Close")}
          </button>
        </>
      }
    >
      <div className="pj-row kb-preview-bar">
        <span>{sourceKindText(whole.source_kind, tr)}</span>
        <span className={`kb-level ${whole.sensitivity}`}>{stateText(whole.sensitivity, tr)}</span>
        <span className="pj-grow" />
        <button
          className="pj-btn"
          data-testid="kb-rehydrate"
          disabled={rehydrating.busy}
          onClick={() => void rehydrate()}
        >
          <ShieldCheck size={14} />{" "}
          {rehydrated === null
            ? tr("Visszafejtés helyben", "Rehydrate locally")
            : tr("Vissza az anonimizálthoz", "Show Anonymized")}
        </button>
        <button className="pj-btn" data-testid="kb-access" onClick={() => props.onAccess(whole)}>
          <Lock size={14} /> {tr("Hozzáférés", "Access")}
        </button>
        <button className="pj-btn" data-testid="kb-enrich" disabled={enriching.busy} onClick={() => void enrich()}>
          <Sparkles size={14} /> {tr("Összefoglaló", "Summarise")}
        </button>
      </div>
      <div className="kb-source">{whole.source_uri}</div>
      {rehydrated === null && tokens > 0 && (
        <div className="kb-tokens" data-testid="kb-tokens">
          {tokens} {tr("védett PII token a szövegben", "protected PII tokens in the text")}
        </div>
      )}
      {rehydrated !== null && (
        <div className="kb-rehydrated-note" data-testid="kb-rehydrated">
          {tr("Visszafejtett szöveg: csak ezen a gépen látszik.", "Rehydrated text: shown on this machine only.")}
        </div>
      )}
      <div className="kb-markdown" data-testid="kb-markdown">
        <MarkdownPreview content={rehydrated ?? whole.markdown_anonymized} />
      </div>
    </Modal>
  );
}
