// The node side of the contacts_parse fuzz target: runs the page's contact import
// (web/src/views/contacts, bundled with its checks by the build into one CommonJS file, the
// first argument) on each input that contacts_parse_fuzz sends, and answers with the blocks of
// that bundle the input ran, which the fuzzer counts as its coverage.
//
// Frames on standard input: a 4-byte little-endian length, then the input's bytes (read as the
// page reads a file, UTF-8 with replacement characters). Answers on standard output: a status
// byte; for 0 (the promises held) a 4-byte count and that many pairs of 4-byte numbers (where a
// block starts in the bundle, how often it ran); for 1 (a promise broken, or an exception) a
// 4-byte length and the error's text with its stack.
import { readSync, writeSync } from "node:fs";
import { createRequire } from "node:module";
import { Session } from "node:inspector";

const bundle = process.argv[2];
const session = new Session();
session.connect();
// An in-process session answers at once: the result is there when post returns.
function post(method, params) {
  let failure;
  let answer;
  session.post(method, params, (error, result) => {
    failure = error;
    answer = result;
  });
  if (failure) throw failure;
  return answer;
}
post("Profiler.enable");
post("Profiler.startPreciseCoverage", { callCount: true, detailed: true });
const { checkImportText } = createRequire(import.meta.url)(bundle);
const decoder = new TextDecoder("utf-8");

function readExactly(size) {
  const buffer = Buffer.alloc(size);
  for (let at = 0; at < size;) {
    const got = readSync(0, buffer, at, size - at, null);
    if (got === 0) return null;
    at += got;
  }
  return buffer;
}

function writeAll(buffer) {
  for (let at = 0; at < buffer.length;)
    at += writeSync(1, buffer, at, buffer.length - at);
}

// Every block that any input ran, for the line said when the inputs end.
const blocksEverRun = new Set();

// The blocks of the bundle that ran since the last call (taking the coverage resets its counts).
function blocksRun() {
  const blocks = [];
  for (const script of post("Profiler.takePreciseCoverage").result) {
    if (!script.url.endsWith(bundle)) continue;
    for (const fn of script.functions) {
      for (const range of fn.ranges) {
        if (range.count === 0) continue;
        blocks.push(range.startOffset, range.count);
        blocksEverRun.add(range.startOffset);
      }
    }
  }
  return blocks;
}

for (;;) {
  const header = readExactly(4);
  if (!header) break;
  const input = readExactly(header.readUInt32LE(0)) ?? Buffer.alloc(0);
  let fault;
  try {
    checkImportText(decoder.decode(input));
  } catch (error) {
    fault =
      error instanceof Error ? (error.stack ?? error.message) : String(error);
  }
  const blocks = blocksRun();
  if (fault === undefined) {
    const answer = Buffer.alloc(5 + 4 * blocks.length);
    answer.writeUInt8(0, 0);
    answer.writeUInt32LE(blocks.length / 2, 1);
    blocks.forEach((value, index) =>
      answer.writeUInt32LE(Math.min(value, 0xffffffff), 5 + 4 * index),
    );
    writeAll(answer);
  } else {
    const text = Buffer.from(fault, "utf-8");
    const answer = Buffer.alloc(5 + text.length);
    answer.writeUInt8(1, 0);
    answer.writeUInt32LE(text.length, 1);
    text.copy(answer, 5);
    writeAll(answer);
  }
}
process.stderr.write(
  `contacts_parse: the inputs ran ${blocksEverRun.size} blocks of the page's import\n`,
);
