// The reminder lookup the store keeps (shape and names in
// rules/reminder-index.js): a change set that writes vaccine rows works out
// the current dose of each pet and product it touched from that pet's rows
// as they stand inside its transaction, and moves the dose between week
// records; a done mark put or deleted is filed or taken out by its date. A
// database made before the store kept the lookup gets it at its upgrade
// (buildReminderIndex); one whose lookup is not complete (no
// REMINDER_INDEX_ID record) is left to the next rebuild, and its readers
// read the vaccine rows.
import { currentDoses } from '../rules/reminders.js';
import {
  COUNTS_ID, REMINDER_INDEX_ID, WEEK_PREFIX, countedPart, countsOfWeeks, doseOf, emptyWeek, markDate, sameDose, weekId, weekOf,
} from '../rules/reminder-index.js';

const isId = (v) => typeof v === 'string' && v !== '';

// A pet's current doses (Map doseKey -> dose) among its vaccine rows.
function dosesOf(rows) {
  const out = new Map();
  for (const [key, row] of currentDoses(rows)) {
    const dose = doseOf(row);
    if (dose) out.set(key, dose);
  }
  return out;
}

// Collects edits of week records: week id -> [edit(week)].
function weekEdits() {
  const edits = new Map();
  return {
    add(id, edit) {
      if (!edits.has(id)) edits.set(id, []);
      edits.get(id).push(edit);
    },
    entries: () => edits.entries(),
  };
}

// The lookup made afresh from all vaccine rows and done marks.
const rebuild = {
  follows: ['vaccines', 'reminderMarks'],
  start: () => ({ rows: [], marks: [] }),
  add(acc, kind, record) {
    if (kind === 'vaccines') acc.rows.push(record);
    else if (kind === 'reminderMarks') acc.marks.push(record.id);
  },
  // Week records no longer made (a rebuild over live records) are emptied.
  meta(acc, stored) {
    const weeks = new Map();
    const week = (id) => {
      if (!weeks.has(id)) weeks.set(id, emptyWeek());
      return weeks.get(id);
    };
    for (const [key, dose] of dosesOf(acc.rows)) week(weekId(dose.nextDue)).doses[key] = dose;
    for (const id of acc.marks) {
      const date = markDate(id);
      if (date) week(weekId(date)).marks[id] = 1;
    }
    for (const id of stored.keys()) if (String(id).startsWith(WEEK_PREFIX)) week(id);
    return [
      ...[...weeks].map(([id, value]) => ({ id, value })),
      { id: COUNTS_ID, value: countsOfWeeks(weeks) },
      { id: REMINDER_INDEX_ID, value: { weeks: true } },
    ];
  },
};

/* `putMeta(tx, id, value, stamp, stored)` writes a meta record the way every
   derived entry does (derived.js). */
export function reminderIndexEntry(putMeta) {
  return {
    name: 'reminderIndex',
    fields: {},
    keepsMeta: (id) => id === REMINDER_INDEX_ID || id === COUNTS_ID || id.startsWith(WEEK_PREFIX),
    async assign() {},
    noted(ctx, kind, id, before, after) {
      if (kind === 'vaccines') {
        // The row as it stood before this change set, and as it ends.
        ctx.doseRows ??= new Map();
        const had = ctx.doseRows.get(id);
        ctx.doseRows.set(id, { before: had ? had.before : before, after });
      } else if (kind === 'reminderMarks') {
        (ctx.markChanges ??= new Map()).set(id, !!after);
      }
    },
    async flush(tx, ctx, stamp) {
      if (!ctx.doseRows?.size && !ctx.markChanges?.size) return;
      const meta = tx.objectStore('meta');
      if (!(await meta.get(REMINDER_INDEX_ID))) return;
      const edits = weekEdits();
      for (const [id, present] of ctx.markChanges ?? []) {
        const date = markDate(id);
        if (!date) continue;
        edits.add(weekId(date), (week) => {
          if (present) week.marks[id] = 1;
          else delete week.marks[id];
        });
      }
      const pets = new Set();
      for (const { before, after } of ctx.doseRows?.values() ?? []) {
        for (const r of [before, after]) if (isId(r?.petId)) pets.add(r.petId);
      }
      for (const petId of pets) {
        const now = await tx.objectStore('vaccines').index('petId').getAll(petId);
        // The pet's rows before this change set: the stored ones it left
        // alone, and the earlier state of those it wrote.
        const then = now.filter((r) => !ctx.doseRows.has(r.id));
        for (const { before } of ctx.doseRows.values()) if (before?.petId === petId) then.push(before);
        const [was, is] = [dosesOf(then), dosesOf(now)];
        for (const key of new Set([...was.keys(), ...is.keys()])) {
          const [old, next] = [was.get(key) ?? null, is.get(key) ?? null];
          if (sameDose(old, next)) continue;
          if (old) edits.add(weekId(old.nextDue), (week) => { delete week.doses[key]; });
          if (next) edits.add(weekId(next.nextDue), (week) => { week.doses[key] = next; });
        }
      }
      const countsRecord = (await meta.get(COUNTS_ID)) ?? null;
      // A record from before the store counted the marked doses keeps only the open ones.
      const parts = ['weeks', 'done'].filter((part) => countedPart(countsRecord?.value, part) || part === 'weeks');
      const counts = Object.fromEntries(parts.map((part) => [part, { ...countedPart(countsRecord?.value, part) }]));
      let countsMoved = false;
      for (const [id, list] of edits.entries()) {
        const stored = (await meta.get(id)) ?? null;
        const found = weekOf(stored?.value);
        const week = { doses: { ...found.doses }, marks: { ...found.marks } };
        for (const edit of list) edit(week);
        await putMeta(tx, id, week, stamp, stored);
        const made = countsOfWeeks([[id, week]]);
        for (const part of parts) {
          const days = made[part][id] ?? {};
          if (JSON.stringify(days) === JSON.stringify(counts[part][id] ?? {})) continue;
          if (Object.keys(days).length) counts[part][id] = days;
          else delete counts[part][id];
          countsMoved = true;
        }
      }
      // Without its record the counts are left to the next rebuild (their readers count the list).
      if (countsMoved && countsRecord) await putMeta(tx, COUNTS_ID, counts, stamp, countsRecord);
    },
    rebuild,
  };
}

/* Builds the lookup inside `tx` (an idb transaction over vaccines,
   reminderMarks and meta, such as a database's upgrade): for a database
   made before the store kept it. Week records are written beside the
   others, each stamped as made by the store. */
export async function buildReminderIndex(tx, t = Date.now()) {
  const acc = rebuild.start();
  for (const kind of rebuild.follows) for (const record of await tx.objectStore(kind).getAll()) rebuild.add(acc, kind, record);
  const meta = tx.objectStore('meta');
  const stored = new Map((await meta.getAll(IDBKeyRange.bound(WEEK_PREFIX, `${WEEK_PREFIX}\uffff`))).map((m) => [m.id, m]));
  await Promise.all(rebuild.meta(acc, stored).map(({ id, value }) => meta.put({ id, value, rev: 1, created: t, updated: t, by: 'store' })));
}
