import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { resetConnectionForTest } from "./connection";
import { answerByPath } from "./service-stubs.test-support";
import { useRefreshTimers, type RefreshOptions } from "./refresh";

const dom = mountedRoot();
const volume = { id: "root", uri: "local:///", label: "/", available_bytes: 10 };

function Timers(props: RefreshOptions) {
  useRefreshTimers(props);
  return null;
}

beforeEach(() => {
  resetConnectionForTest();
  vi.stubGlobal("fetch", vi.fn(answerByPath({ "/api/volumes": [volume] }, {})));
});
afterEach(() => vi.unstubAllGlobals());

const volumeReads = () =>
  vi.mocked(fetch).mock.calls.filter(([input]) => new URL(String(input)).pathname === "/api/volumes").length;

describe("the frame's volume refresh", () => {
  it("outside the commander and the drives only a view's report of changed volumes reads them", async () => {
    const onVolumes = vi.fn();
    await act(async () =>
      dom.root.render(
        <Timers
          activeModule="vault"
          mainWindow
          phone={false}
          updatePending={false}
          onVolumes={onVolumes}
          onSyncDashboard={() => {}}
          onUpdateStatus={() => {}}
        />,
      ),
    );
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(volumeReads()).toBe(0);
    await act(async () => window.dispatchEvent(new Event("quendrial:volumes-changed")));
    await vi.waitFor(() => expect(onVolumes).toHaveBeenCalledWith([volume], { added: [], removed: [] }));
    expect(volumeReads()).toBe(1);
  });
});
