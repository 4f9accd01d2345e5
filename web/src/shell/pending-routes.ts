// Routes the page already calls for modules the service does not have yet. They are called by
// name (`callRoute`), which rejects with `RouteNotBuilt` without a request while the service
// lacks them, and the views say the feature is not available. scripts/check-routes.mjs reads
// this list: a name called this way must be here, and every other route goes through `api`.
// When the service gains one of these, call it through `api` and take it off this list.
export const PENDING_ROUTES = [
  "auth_quendrial_login",
  "auth_quendrial_logout",
  "auth_quendrial_status",
  "partners_create",
  "partners_delete",
  "partners_join",
  "partners_list",
  "partners_revoke",
  "updates_status",
  "vurad_remote_commands_poll",
] as const;

export type PendingRoute = (typeof PENDING_ROUTES)[number];
