import { beforeEach, describe, expect, it } from "vitest";
import { currentAnswer, jobClock, noteJobEvent, resetJobClockForTest } from "./job-clock";
import { applyTransferEvent } from "../../shell/bootstrap";

beforeEach(resetJobClockForTest);

describe("answers of the job control routes", () => {
  it("are kept when no event of their job came after the request", () => {
    noteJobEvent("a");
    const sent = jobClock();
    noteJobEvent("b");
    expect(currentAnswer({ id: "a", status: "queued" }, sent)).toEqual({ id: "a", status: "queued" });
  });

  it("are dropped when the job's own events are newer: a continue answered after the job finished", () => {
    // the list as the events left it, then the late answer
    let list: Array<Record<string, unknown>> = [{ id: "a", status: "completed_with_errors" }];
    const sent = jobClock();
    noteJobEvent("a");
    list = applyTransferEvent(list, { type: "job_updated", job: { id: "a", status: "running" } });
    noteJobEvent("a");
    list = applyTransferEvent(list, { type: "job_updated", job: { id: "a", status: "completed" } });
    const late = currentAnswer({ id: "a", status: "queued" }, sent);
    expect(late).toBeNull();
    expect(list).toEqual([{ id: "a", status: "completed" }]);
  });

  it.each([[null], [undefined], [{}], [{ id: "" }], [{ id: 7 }]])("are no job: %j", (answer) => {
    expect(currentAnswer(answer as never, jobClock())).toBeNull();
  });
});
