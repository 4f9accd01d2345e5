import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { I18nProvider } from "../../i18n/I18nProvider";
import { settle } from "../../helpers/view-events.test-support";
import { queueJob } from "./queue-job.test-support";
import { readQueuePages } from "./queue-pages";
import type { QueueJob, QueueShard } from "./queue-rules";

// The shards of a job as the service keeps them: `count` of them, by index.
const shardsOf = (jobId: string, count: number, from = 0): QueueShard[] =>
  Array.from({ length: count }, (_, index) => ({
    id: `${jobId}_s${from + index}`,
    job_id: jobId,
    shard_index: from + index,
    input_ref: `/home/user/in/file_${from + index}.pdf`,
    payload_commitment_hash: "",
    pq_envelope_id: "",
    assigned_node_id: "",
    assigned_node_name: "",
    is_community_worker: false,
    status: "pending",
    result_summary: "",
    reward_credits: 0,
    updated_at_ms: 0,
  }));

const shardPages = vi.fn();
vi.mock("../../shell/api", () => ({ api: { queueJobShardsList: (...args: unknown[]) => shardPages(...args) } }));
const { JobCard } = await import("./JobCard");

describe("the queue read page by page", () => {
  // A service whose pages hold at most three jobs, whatever the limit (as its megabyte does).
  const queue = Array.from({ length: 8 }, (_, index) => queueJob({ id: `qjob_${index}` }));
  const servePage = (list: QueueJob[]) => async (offset: number) => ({
    items: list.slice(offset, offset + 3),
    total: list.length,
    offset,
    limit: 200,
  });

  it("reads every page until the total, showing the first at once", async () => {
    const asked: number[] = [];
    const first = vi.fn();
    const read = servePage(queue);
    const jobs = await readQueuePages((offset) => {
      asked.push(offset);
      return read(offset);
    }, first);
    expect(asked).toEqual([0, 3, 6]);
    expect(jobs.map((job) => job.id)).toEqual(queue.map((job) => job.id));
    expect(first).toHaveBeenCalledTimes(1);
    expect(first.mock.calls[0][0].map((job: QueueJob) => job.id)).toEqual(["qjob_0", "qjob_1", "qjob_2"]);
  });

  it.each([
    [
      "keeps once a job that a later page gives again",
      async (offset: number) => {
        // After the first page, qjob_5 was changed and leads the list: the others move down one.
        const moved = offset === 0 ? queue : [queue[5], ...queue.filter((job) => job.id !== "qjob_5")];
        return servePage(moved)(offset);
      },
      // qjob_5 comes with the next load, which starts again from the first page.
      ["qjob_0", "qjob_1", "qjob_2", "qjob_3", "qjob_4", "qjob_6", "qjob_7"],
    ],
    [
      "stops at an empty page",
      async (offset: number) => ({ items: offset < 3 ? queue.slice(0, 3) : [], total: 8 }),
      ["qjob_0", "qjob_1", "qjob_2"],
    ],
    [
      "takes a plain array as the whole list",
      async () => queue.slice(0, 5),
      ["qjob_0", "qjob_1", "qjob_2", "qjob_3", "qjob_4"],
    ],
  ])("%s", async (_name, readPage, ids) => {
    const jobs = await readQueuePages(readPage, () => undefined);
    expect(jobs.map((job) => job.id)).toEqual(ids);
  });

  it("fails on an answer that is no list", async () => {
    await expect(
      readQueuePages(
        async () => ({ error: "locked" }),
        () => undefined,
      ),
    ).rejects.toThrow();
  });
});

describe("a listed job's shards", () => {
  const dom = mountedRoot();

  it("are counted whole and read a page at a time when asked for", async () => {
    // The list gives the job's first 50 of its 450 shards.
    const job = queueJob({ id: "qjob_big", total_shards: 450, shards: shardsOf("qjob_big", 50) });
    shardPages.mockImplementation(async (_id: string, options: { query: { offset: number; limit: number } }) => ({
      items: shardsOf("qjob_big", Math.min(options.query.limit, 450 - options.query.offset), options.query.offset),
      total: 450,
      offset: options.query.offset,
      limit: options.query.limit,
    }));
    const card = (open: boolean) => (
      <I18nProvider initialLang="en">
        <JobCard
          job={job}
          open={open}
          onToggle={() => undefined}
          executing={false}
          onRun={() => undefined}
          act={async () => undefined}
          onRemoved={() => undefined}
          onShardDone={() => undefined}
        />
      </I18nProvider>
    );
    act(() => dom.root.render(card(true)));
    const $ = (id: string) => dom.container.querySelector(`[data-testid=${id}]`) as HTMLButtonElement | null;
    const rows = () => dom.container.querySelectorAll("[data-testid=jq-shard]").length;
    expect($("jq-shards-toggle")!.textContent).toContain("450");
    expect(rows()).toBe(50);
    for (const shown of [250, 450]) {
      await act(async () => $("jq-shards-more")!.click());
      await settle();
      expect(rows()).toBe(shown);
    }
    expect(shardPages.mock.calls.map((call) => call[1].query)).toEqual([
      { offset: 50, limit: 200 },
      { offset: 250, limit: 200 },
    ]);
    expect($("jq-shards-more")).toBeNull();
    expect(dom.container.querySelectorAll("[data-testid=jq-shard]")[449].textContent).toContain("#450");
  });
});
