// Routes the page already calls for modules the service does not have yet. They are called by
// name (`callRoute`), which rejects with `RouteNotBuilt` without a request while the service
// lacks them, and the views say the feature is not available. scripts/check-routes.mjs reads
// this list: a name called this way must be here, and every other route goes through `api`.
// When the service gains one of these, call it through `api` and take it off this list.
export const PENDING_ROUTES = ["talk_unread_summary"] as const;

export type PendingRoute = (typeof PENDING_ROUTES)[number];
