// The share tab: share codes and internet invitations for this machine (not on a controller),
// with copy, approve and stop, and joining another machine by its code or invitation.
import { Check, Copy, Plug, Share2, Square } from "lucide-react";
import { useEffect, useState } from "react";
import { Checkbox } from "../../components/Checkbox";
import { errorText } from "../../components/error-text";
import { TextInput } from "../../components/TextInput";
import { SubmitForm } from "../../components/SubmitForm";
import { useBusyAction } from "../../components/useBusyAction";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { useCopiedMark } from "./copy-notice";
import { keptJoinField } from "./kept-forms";
import {
  displayCountText,
  normaliseJoinField,
  shareStatusLabel,
  type RemoteDisplay,
  type RemoteSession,
  type ShareSession,
} from "./remote-rules";

export interface SharePanelProps {
  /** A controller (a phone) offers no screen of its own: no share codes. */
  controller: boolean;
  shares: ShareSession[];
  setShares: (change: (list: ShareSession[]) => ShareSession[]) => void;
  reload: () => Promise<void>;
  toast: (text: string) => void;
  /** The name the other machine shows for this viewer. */
  viewerName: string;
  /** A joined session with the displays the answer named: the view connects to it. */
  onJoined: (session: RemoteSession, displays?: RemoteDisplay[]) => void;
}

export function SharePanel({ controller, shares, setShares, reload, toast, viewerName, onJoined }: SharePanelProps) {
  const { tr, trf } = useI18n();
  const [allowControl, setAllowControl] = useState(true);
  // The typed code outlives the tab and the module (the panel is drawn only on its tab).
  const [joinField, setJoinField] = useState(keptJoinField.read);
  useEffect(() => {
    keptJoinField.write(joinField);
  }, [joinField]);

  // The join and new-code buttons stay disabled while their request runs: one click, one session.
  const joining = useBusyAction();
  const creating = useBusyAction();
  const join = () =>
    joining.run(async () => {
      try {
        const answer = (await api.remoteShareCodeJoin({
          body: { code: joinField.trim(), viewer_name: viewerName },
        })) as { session: ShareSession; mode: string; peer_node_id?: string; displays?: RemoteDisplay[] };
        toast(
          trf("Csatlakozva a partner gépéhez: {0}", "Connected to partner machine: {0}", [answer.session.host_name]),
        );
        onJoined(
          {
            peerId: answer.peer_node_id || answer.session.node_id || "self_host",
            name: answer.session.host_name,
            os: answer.session.host_os,
            transport: answer.mode,
            shareCode: answer.session.code,
            allowControl: answer.session.allow_control,
          },
          answer.displays,
        );
      } catch (failure) {
        toast(trf("Csatlakozási hiba: {0}", "Connection error: {0}", [errorText(failure)]));
      }
    });

  const { copied, copy } = useCopiedMark(toast, trf);
  const copiedMark = (key: string) => copied === key && <Check size={12} aria-label={tr("Másolva", "Copied")} />;
  const createCode = () =>
    creating.run(async () => {
      try {
        const created = (await api.remoteShareCodeCreate({ body: { allow_control: allowControl } })) as ShareSession;
        setShares((list) => [created, ...list.filter((entry) => entry.code !== created.code)]);
        navigator.clipboard?.writeText(created.invite_token || created.code).catch(() => undefined);
        toast(trf("12 számjegyű megosztási kód kész: {0}", "12-digit share code ready: {0}", [created.code]));
      } catch (failure) {
        toast(trf("Kód generálási hiba: {0}", "Code generation error: {0}", [errorText(failure)]));
      }
    });
  const approve = async (code: string) => {
    await api.remoteShareCodeApprove(code, { body: { approve: true } }).catch(() => undefined);
    await reload();
  };
  const stop = async (code: string) => {
    await api.remoteShareCodeEnd(code, { body: {} }).catch(() => undefined);
    await reload();
  };

  return (
    <div className="rm-share">
      {!controller && (
        <div className="pj-row">
          <Checkbox
            className="rm-switch"
            testId="rm-allow-control"
            checked={allowControl}
            onChange={setAllowControl}
            label={tr("Teljes vezérlés engedélyezése", "Allow full control")}
          />
          <button
            className="pj-btn primary"
            data-testid="rm-new-code"
            disabled={creating.busy}
            onClick={() => void createCode()}
          >
            <Share2 size={14} /> {tr("Új megosztási kód", "New share code")}
          </button>
        </div>
      )}
      {!controller && (
        <ul className="card-rows rm-codes" data-testid="rm-codes">
          {shares.map((share) => (
            <li key={share.code} data-testid="rm-code" data-code={share.code} data-status={share.status}>
              <strong>{share.code}</strong>
              <span data-testid="rm-code-status">{shareStatusLabel(share.status, tr)}</span>
              <span>
                {share.allow_control ? tr("teljes vezérlés", "full control") : tr("csak megtekintés", "view only")}
              </span>
              <span>{displayCountText(share.display_count, tr)}</span>
              {share.viewer_name && <span>{share.viewer_name}</span>}
              <button
                className="pj-btn"
                data-testid="rm-copy-code"
                title={tr("Kód másolása", "Copy the code")}
                onClick={() => void copy(`code:${share.code}`, tr("Kód", "Code"), share.code)}
              >
                <Copy size={14} />
                {copiedMark(`code:${share.code}`)}
              </button>
              {share.invite_token && (
                <button
                  className="pj-btn"
                  data-testid="rm-copy-invite"
                  onClick={() => void copy(`invite:${share.code}`, tr("Meghívó", "Invitation"), share.invite_token)}
                >
                  qv-rem
                  {copiedMark(`invite:${share.code}`)}
                </button>
              )}
              {share.status !== "active" && (
                <button className="pj-btn" data-testid="rm-approve" onClick={() => void approve(share.code)}>
                  {tr("Jóváhagyás", "Approve")}
                </button>
              )}
              <button
                className="pj-btn danger"
                data-testid="rm-stop"
                title={tr("Megosztás leállítása", "Stop sharing")}
                onClick={() => void stop(share.code)}
              >
                <Square size={14} />
              </button>
            </li>
          ))}
        </ul>
      )}
      {/* Enter in the field joins, as the button does. */}
      <SubmitForm className="pj-row" onSubmit={() => void join()}>
        <TextInput
          className="pj-input pj-grow"
          testId="rm-join-field"
          placeholder={tr("XXXX-XXXX-XXXX vagy qv-rem:… meghívó", "XXXX-XXXX-XXXX or a qv-rem:… invitation")}
          value={joinField}
          onValue={(text) => setJoinField(normaliseJoinField(text))}
        />
        <button type="submit" className="pj-btn primary" data-testid="rm-join" disabled={joining.busy}>
          <Plug size={14} /> {tr("Csatlakozás", "Join")}
        </button>
      </SubmitForm>
    </div>
  );
}
