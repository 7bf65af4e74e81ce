// The writing part of the record store: a change set checked whole, its
// PINs hashed before the transaction opens, then applied in one transaction
// under the actor's rights, with the store's own records (derived.js) kept
// in step and the search index told of the rows it changed.

import { plainProblem } from './plain.js';
import { DERIVED } from './derived.js';
import { StoreError } from './messages.js';
import { checkSaleChange, storesToCheck } from './sale-guard.js';
import { checkDelete, storesToCheckDelete } from './delete-guard.js';
import { checkSecretWrite } from './lan-secrets.js';
import { checkDoseChange, doseStoresToCheck } from './dose-guard.js';
import { changeSetIdProblem, fingerprint } from './change-set-memory.js';
import { actorOf, checkFields, checkPutOver, checkRight } from './rights.js';
import { hashPin, isValidPin } from '../rules/pin.js';
import { bad, checkKind, conflict, deepEqual, inTransaction, isId, isObject, outOf } from './basics.js';

// Fields every record carries that only the store writes.
const STAMPS = Object.freeze(['rev', 'created', 'updated', 'by']);

function checkChanges(changes) {
  if (!Array.isArray(changes) || changes.length === 0) throw bad('a change set is a non-empty array');
  for (const [i, c] of changes.entries()) {
    if (!isObject(c)) throw bad(`change ${i} is not an object`);
    checkKind(c.kind);
    if (c.base !== undefined && !Number.isSafeInteger(c.base)) throw bad(`change ${i}: base is a revision number`);
    if (c.op === 'put') {
      if (!isObject(c.record)) throw bad(`change ${i}: a put needs a record`);
      const problem = plainProblem(c.record, `change ${i}.record`);
      if (problem) throw bad(problem);
      if (c.record.id !== undefined && !isId(c.record.id)) throw bad(`change ${i}: an id is a non-empty text`);
    } else if (c.op === 'patch' || c.op === 'delete') {
      if (!isId(c.id)) throw bad(`change ${i}: a ${c.op} needs an id`);
      if (c.op === 'delete') continue;
      for (const part of ['set', 'was', 'add']) {
        if (c[part] === undefined) continue;
        if (!isObject(c[part])) throw bad(`change ${i}: ${part} is an object`);
        const problem = plainProblem(c[part], `change ${i}.${part}`);
        if (problem) throw bad(problem);
        for (const field of Object.keys(c[part])) {
          if (field === 'id' || STAMPS.includes(field)) throw bad(`change ${i}: ${field} is written by the store`);
        }
      }
      for (const [field, n] of Object.entries(c.add ?? {})) {
        if (typeof n !== 'number') throw bad(`change ${i}: add.${field} is a number`);
        if (c.set && Object.hasOwn(c.set, field)) throw bad(`change ${i}: ${field} is both set and added to`);
      }
    } else {
      throw bad(`change ${i}: op is "put", "patch" or "delete"`);
    }
  }
}

// commit(principal, changes, options) over the database `db`: `memory` keeps
// the answers of change sets sent with an id, `observe` is told of each
// write before it is made, `notify` of what was touched once it is, and
// `searchIndex` (search.js) takes the rows that changed.
export function openChangeSets({ db, memory, now, newId, pinIterations, observe, notify, searchIndex }) {
  // A PIN text in a users change becomes its digest before the transaction
  // opens (hashing cannot run inside one); a digest never comes from outside.
  async function hashPinsOf(changes) {
    const out = [];
    for (const c of changes) {
      const part = c.op === 'put' ? 'record' : c.op === 'patch' ? 'set' : null;
      const pin = part && c[part]?.pin;
      if (c.kind !== 'users' || pin === undefined || pin === null) {
        out.push(c);
        continue;
      }
      if (typeof pin !== 'string') throw new StoreError('FORBIDDEN', 'a PIN digest is kept by the store');
      if (!isValidPin(pin)) throw bad('a PIN is 4 to 8 digits');
      out.push({ ...c, [part]: { ...c[part], pin: await hashPin(pin, { iterations: pinIterations }) }, newPin: true });
    }
    return out;
  }

  const isFresh = (change) => change.op === 'put' && change.record.id === undefined;

  /* The stored records a change set names, each read once at its first
     change (Map change index -> request): a later change of the same record
     reads it again in turn, after the earlier one's write. A read that fails
     fails the transaction; the change that awaits it reports it. */
  function storedRecordsOf(tx, changes) {
    const named = new Set();
    const out = new Map();
    for (const [i, change] of changes.entries()) {
      if (isFresh(change)) continue;
      const id = change.op === 'put' ? change.record.id : change.id;
      const key = JSON.stringify([change.kind, id]);
      if (named.has(key)) continue;
      named.add(key);
      const request = tx.objectStore(change.kind).get(id);
      request.catch(() => {});
      out.set(i, request);
    }
    return out;
  }

  /* A change set given an id by the device that composed it ({id}) is
     committed once: sent again under that id, it is answered with its first
     answer and nothing is applied (change-set-memory.js). */
  async function commit(principal, input, options = {}) {
    checkChanges(input);
    const setId = isObject(options) ? options.id : undefined;
    if (setId !== undefined && changeSetIdProblem(setId)) throw bad(changeSetIdProblem(setId));
    // A caller that composes its change sets afresh for each try (a phone's
    // write, made from its request) names what it made them from instead.
    const given = isObject(options) && typeof options.fingerprint === 'string' && options.fingerprint.length <= 100 ? options.fingerprint : null;
    const print = setId === undefined ? '' : given ?? fingerprint(input);
    const changes = await hashPinsOf(input);
    const kinds = [...new Set(['meta', 'users', ...changes.flatMap((c) => [c.kind, ...storesToCheck(c), ...storesToCheckDelete(c), ...doseStoresToCheck(c)])])];
    const tx = db.transaction([...kinds, ...memory.scope(setId)], 'readwrite');
    const t = now();
    const saved = [];
    const touched = [];
    const ctx = { rows: searchIndex.liveRows() };
    let firstAnswer = null;
    await inTransaction(tx, async () => {
      // Everything the change set reads is asked for at once, beside the
      // check of who acts: one after the other, each read would be a round
      // trip of its own and would queue behind the writes sent before it.
      const earlier = memory.recall(tx, setId);
      const stored = storedRecordsOf(tx, changes);
      for (const d of DERIVED) d.prefetch?.(tx, ctx, changes);
      const actor = await actorOf(tx, principal);
      const kept = await earlier;
      if (kept) {
        if (kept.fingerprint !== print) throw bad(`change set ${setId} was committed with other changes`);
        firstAnswer = kept.answer;
        return;
      }
      const stamp = { t, by: actor.id, observe };
      // Writes are sent without waiting for each (the transaction keeps their
      // order, a later read sees them), the derived records' too, and awaited
      // together at the end; the first that failed (a unique index) is the
      // reason given.
      const writes = [];
      let writeFailure = null;
      const write = (request) => writes.push(request.then(() => null, (err) => { writeFailure ??= err; }));
      try {
        for (const [i, change] of changes.entries()) {
          const store = tx.objectStore(change.kind);
          const fresh = isFresh(change);
          const id = fresh ? newId() : change.op === 'put' ? change.record.id : change.id;
          checkRight(actor, change.kind, id, change);
          checkSecretWrite(principal, change.kind, id);
          // A record whose id the store has just made is new: nothing to read.
          const existing = fresh ? null : (await (stored.get(i) ?? store.get(id))) ?? null;
          if (change.base !== undefined && change.base !== (existing?.rev ?? 0)) throw conflict(`${change.kind} ${id} has moved on`);
          if (change.op === 'delete') {
            checkFields(actor, change.kind, existing, null, {});
            await checkDoseChange(tx, actor, change, existing, null);
            if (!existing) continue;
            await checkSaleChange(tx, actor, change, existing, null);
            await checkDelete(tx, change.kind, existing);
            observe(change.kind, id, existing);
            await store.delete(id);
            touched.push({ kind: change.kind, id, op: 'delete' });
            for (const d of DERIVED) d.noted(ctx, change.kind, id, existing, null);
            continue;
          }
          let next;
          let given;
          if (change.op === 'put') {
            if (existing && change.base === undefined) throw conflict(`${change.kind} ${id} exists: a put over it names its base`);
            checkPutOver(actor, existing);
            given = change.record;
            next = { ...change.record, id };
            for (const s of STAMPS) delete next[s];
          } else {
            if (!existing) throw new StoreError('NOT_FOUND', `${change.kind} ${id}`);
            // A missing field and null both mean "nothing there".
            for (const [field, value] of Object.entries(change.was ?? {})) {
              if (!deepEqual(existing[field] ?? null, value)) throw conflict(`${change.kind} ${id}.${field} was changed meanwhile`);
            }
            next = { ...existing, ...(change.set ?? {}) };
            given = { ...(change.set ?? {}) };
            for (const [field, n] of Object.entries(change.add ?? {})) {
              const current = next[field] ?? 0;
              if (typeof current !== 'number') throw bad(`${change.kind} ${id}.${field} is not a number`);
              next[field] = current + n;
              given[field] = next[field];
            }
            const problem = plainProblem(next, `${change.kind} ${id}`);
            if (problem) throw bad(problem);
          }
          if (change.kind === 'users') {
            if (change.op === 'put') {
              next.pin = existing?.pin ?? null;
              next.failedPins = existing?.failedPins ?? 0;
              next.lockedUntil = existing?.lockedUntil ?? 0;
            }
            if (change.newPin) Object.assign(next, { pin: change[change.op === 'put' ? 'record' : 'set'].pin, failedPins: 0, lockedUntil: 0 });
          }
          checkFields(actor, change.kind, existing, next, given);
          for (const d of DERIVED) await d.assign(tx, ctx, change.kind, next, existing);
          await checkSaleChange(tx, actor, change, existing, next);
          next = await checkDoseChange(tx, actor, change, existing, next);
          const record = { ...next, rev: (existing?.rev ?? 0) + 1, created: existing?.created ?? t, updated: t, by: actor.id };
          observe(change.kind, id, existing);
          write(store.put(record));
          saved.push(outOf(change.kind)(record));
          touched.push({ kind: change.kind, id, op: 'put' });
          for (const d of DERIVED) d.noted(ctx, change.kind, id, existing, record);
        }
        for (const d of DERIVED) await d.flush(tx, ctx, stamp);
        await memory.remember(tx, write, { id: setId, at: t, print, answer: { saved } });
        await Promise.all(writes);
      } catch (err) {
        throw writeFailure ?? err;
      }
      if (writeFailure) throw writeFailure;
    });
    if (firstAnswer) return firstAnswer;
    searchIndex.apply(ctx.rowChanges);
    notify(touched);
    return { saved };
  }

  return { commit };
}
