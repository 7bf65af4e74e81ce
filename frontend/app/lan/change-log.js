// The main PC's recent change sets, for the clinic's other PCs: each change
// set the store tells (whoever sent it: this page, a phone, another PC) is
// kept with a revision number, and a second PC asks "what changed since
// revision N", waiting up to HOLD_MS for something to happen. Only what
// changed is told (kind, id, op), never a record: the second PC reads what
// it shows through the store, under its user's rights.
//
// A change set a PC sent itself is marked with the digest of that PC's
// session (in this page's memory only) and left out of what that PC is told: it told its own
// screens when the save was answered.
//
// The log is bounded and lives in this page's memory. Its `epoch` (random,
// new at every start of the page) tells a second PC that the numbers it
// holds belong to an earlier run. A PC whose revision the log no longer
// reaches, or of another epoch, is told to load everything again (`reload`,
// with the record kinds there are).
import { KINDS } from '../store/schema.js';

// Change sets kept; a PC further behind loads everything again.
export const LOG_CHANGE_SETS = 200;
// A change set touching more records than this (an import's batch, a
// restore) is kept as "every record of these kinds".
export const TOUCHED_PER_SET = 50;
// How long a question waits for a change; the LAN server gives the page 25 s.
export const HOLD_MS = 20000;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function randomEpoch() {
  return Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, '0')).join('');
}

// One change set as kept: its touched list, or its kinds as a whole.
function kept(touched, perSet) {
  const plain = touched
    .filter((c) => isObject(c) && typeof c.kind === 'string')
    .map((c) => ({ kind: c.kind, id: String(c.id ?? ''), op: String(c.op ?? 'put') }));
  if (plain.length <= perSet) return plain;
  return [...new Set(plain.map((c) => c.kind))].map((kind) => ({ kind, id: '*', op: 'replace' }));
}

// Whether `since` is a revision as a PC sends it: null (from now on) or {epoch, rev}.
export function isCursor(since) {
  return since === null || (isObject(since) && typeof since.epoch === 'string' && since.epoch.length <= 64 &&
    Number.isSafeInteger(since.rev) && since.rev >= 0);
}

export function changeLog({ epoch = randomEpoch(), limit = LOG_CHANGE_SETS, perSet = TOUCHED_PER_SET } = {}) {
  const entries = []; // {rev, changes, origin?}, oldest first
  let rev = 0;
  const waiters = new Set();

  // Fed by the store's change listener.
  function record(touched) {
    if (!Array.isArray(touched)) return;
    const changes = kept(touched, perSet);
    if (changes.length === 0) return;
    rev += 1;
    entries.push({ rev, changes });
    if (entries.length > limit) entries.splice(0, entries.length - limit);
    // Waiters are answered a task later: the answer to the change set that
    // was just logged, if a PC sent it, marks it first (markOrigin).
    if (waiters.size) setTimeout(() => { for (const wake of [...waiters]) wake(); }, 0);
  }

  // The change set logged under `rev` was sent by the PC of `origin`.
  function markOrigin(rev, origin) {
    const entry = entries.findLast((e) => e.rev === rev);
    if (entry) entry.origin = origin;
  }

  const cursor = () => ({ epoch, rev });
  const reload = () => ({ epoch, rev, reload: true, kinds: [...KINDS] });

  /* What changed after `since` ({epoch, rev} or null) that the PC of
     `origin` did not send itself: {epoch, rev, changes} (each record
     once), {epoch, rev, reload: true, kinds} when the log cannot say, or
     null when nothing changed since. */
  function since(from, origin = null) {
    if (from === null) return { epoch, rev, changes: [] };
    if (from.epoch !== epoch || from.rev > rev) return reload();
    if (from.rev === rev) return null;
    if (entries.length === 0 || from.rev < entries[0].rev - 1) return reload();
    const seen = new Set();
    const changes = [];
    for (const entry of entries) {
      if (entry.rev <= from.rev || (origin !== null && entry.origin === origin)) continue;
      for (const c of entry.changes) {
        const key = `${c.kind}\u0000${c.id}\u0000${c.op}`;
        if (seen.has(key)) continue;
        seen.add(key);
        changes.push(c);
      }
    }
    return { epoch, rev, changes };
  }

  // since(from, origin), waiting up to holdMs for a change when there is none yet.
  function wait(from, holdMs = HOLD_MS, origin = null) {
    const now = since(from, origin);
    if (now) return Promise.resolve(now);
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        waiters.delete(done);
        resolve(since(from, origin) ?? { epoch, rev, changes: [] });
      };
      const timer = setTimeout(done, holdMs);
      waiters.add(done);
    });
  }

  return { record, markOrigin, cursor, since, wait, waiting: () => waiters.size };
}

// This page's log, fed in lan/index.js on the PC that keeps the records.
export const pageChangeLog = changeLog();
