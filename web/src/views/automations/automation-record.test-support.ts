// For tests: an automation record as the service lists it, an old watcher with one step kept in
// its first-step fields, with what a test changes. Never part of the page.
import type { Automation } from "./automation-rules";

/** The record; `patch` replaces fields. */
export const automationRecord = (patch: Partial<Automation>): Automation => ({
  id: "auto_1",
  name: "Old",
  description: "",
  enabled: false,
  trigger_kind: "watch",
  schedule_kind: "interval",
  schedule_expr: "",
  interval_minutes: 60,
  event_type: "",
  action_kind: "create_note",
  action_config: { title: "T" },
  watch_path: "/data",
  threshold_mb: 0,
  threshold_count: 0,
  condition_logic: "all",
  conditions: [],
  actions: [],
  cooldown_minutes: 15,
  last_run_ms: 0,
  next_run_ms: 0,
  last_status: "idle",
  run_count: 0,
  created_at_ms: 0,
  updated_at_ms: 0,
  ...patch,
});
