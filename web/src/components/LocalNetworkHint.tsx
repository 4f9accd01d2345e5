// The note under an address field whose address the service calls wherever it points, the local
// network included (webhooks and other connector endpoints, a WebDAV or FTP server, a model
// server): unlike the service's other outbound calls, these reach private addresses by design.
import { useI18n } from "../i18n/I18nProvider";

export function LocalNetworkHint({ testId }: { testId?: string }) {
  const { tr } = useI18n();
  return (
    <p className="fc-muted" data-testid={testId}>
      {tr(
        "Ez a cím a helyi hálózatban is lehet (router, NAS, saját szerver): a szolgáltatás szándékosan eléri, ezért csak megbízható címet adj meg.",
        "This address may be on your local network (a router, a NAS, your own server): the service reaches it by design, so enter only an address you trust.",
      )}
    </p>
  );
}
