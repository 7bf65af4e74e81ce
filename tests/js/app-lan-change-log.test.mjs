// The main PC's log of change sets that its other PCs follow: what it tells
// after a revision, when it cannot say (too far behind, another run of the
// page), how it keeps large change sets, waiting for the next change, and
// leaving out what the asking PC sent itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { changeLog, isCursor } from '../../frontend/app/lan/change-log.js';

const put = (kind, id) => ({ kind, id, op: 'put' });

test('what changed after a revision: each record once, in order; nothing new is null', () => {
  const log = changeLog({ epoch: 'e1' });
  assert.deepEqual(log.since(null), { epoch: 'e1', rev: 0, changes: [] }, 'from now on');
  assert.equal(log.since({ epoch: 'e1', rev: 0 }), null);
  log.record([put('owners', 'o1'), put('pets', 'p1')]);
  log.record([]); // nothing touched: no revision
  log.record([put('pets', 'p1'), { kind: 'visits', id: 'v1', op: 'delete' }]);
  assert.deepEqual(log.cursor(), { epoch: 'e1', rev: 2 });
  assert.deepEqual(log.since({ epoch: 'e1', rev: 0 }).changes,
    [put('owners', 'o1'), put('pets', 'p1'), { kind: 'visits', id: 'v1', op: 'delete' }]);
  assert.deepEqual(log.since({ epoch: 'e1', rev: 1 }).changes, [put('pets', 'p1'), { kind: 'visits', id: 'v1', op: 'delete' }]);
  assert.equal(log.since({ epoch: 'e1', rev: 2 }), null);
});

test('a PC the log cannot answer loads everything again', () => {
  const log = changeLog({ epoch: 'e1', limit: 3 });
  for (let i = 1; i <= 5; i++) log.record([put('owners', `o${i}`)]);
  const cases = [
    [{ epoch: 'e1', rev: 1 }, true, 'its revision fell out of the log'],
    [{ epoch: 'e1', rev: 2 }, false, 'the oldest kept change set follows its revision'],
    [{ epoch: 'e0', rev: 5 }, true, 'a revision of an earlier run of the page'],
    [{ epoch: 'e1', rev: 9 }, true, 'a revision the log never gave'],
  ];
  for (const [since, reload, why] of cases) {
    const answer = log.since(since);
    assert.equal(answer.reload === true, reload, why);
    assert.equal(answer.rev, 5, why);
  }
  assert.deepEqual(log.since({ epoch: 'e1', rev: 2 }).changes.map((c) => c.id), ['o3', 'o4', 'o5']);
});

test('a large change set is kept as its kinds; odd entries are dropped', () => {
  const log = changeLog({ epoch: 'e', perSet: 3 });
  log.record([put('owners', 'a'), put('pets', 'b'), put('owners', 'c'), put('pets', 'd')]);
  log.record([null, 'x', { id: 'no kind' }, { kind: 'queue', id: 7 }]);
  assert.deepEqual(log.since({ epoch: 'e', rev: 0 }).changes, [
    { kind: 'owners', id: '*', op: 'replace' }, { kind: 'pets', id: '*', op: 'replace' }, { kind: 'queue', id: '7', op: 'put' },
  ]);
});

test('a question waits for the next change, or answers nothing new once the hold is over', async () => {
  const log = changeLog({ epoch: 'e' });
  const started = Date.now();
  assert.deepEqual(await log.wait({ epoch: 'e', rev: 0 }, 30), { epoch: 'e', rev: 0, changes: [] });
  assert.ok(Date.now() - started >= 25);
  const waiting = log.wait({ epoch: 'e', rev: 0 }, 5000);
  assert.equal(log.waiting(), 1);
  log.record([put('owners', 'o1')]);
  assert.deepEqual(await waiting, { epoch: 'e', rev: 1, changes: [put('owners', 'o1')] });
  assert.equal(log.waiting(), 0);
  // already behind: answered at once
  assert.deepEqual((await log.wait({ epoch: 'e', rev: 0 }, 5000)).changes, [put('owners', 'o1')]);
});

test('the change sets a PC sent are left out of what that PC is told, not of what others are', async () => {
  const log = changeLog({ epoch: 'e' });
  const mine = log.wait({ epoch: 'e', rev: 0 }, 5000, 'session-a');
  const theirs = log.wait({ epoch: 'e', rev: 0 }, 5000, 'session-b');
  log.record([put('owners', 'o1')]);
  log.markOrigin(1, 'session-a'); // as the answer to PC a's save does, in the same task
  log.record([put('pets', 'p1')]);
  assert.deepEqual(await mine, { epoch: 'e', rev: 2, changes: [put('pets', 'p1')] });
  assert.deepEqual((await theirs).changes, [put('owners', 'o1'), put('pets', 'p1')]);
  assert.deepEqual(log.since({ epoch: 'e', rev: 1 }, 'session-b').changes, [put('pets', 'p1')]);
});

test('a revision as a PC sends it', () => {
  for (const good of [null, { epoch: 'e', rev: 0 }, { epoch: 'abc', rev: 12 }]) assert.equal(isCursor(good), true, JSON.stringify(good));
  for (const bad of [undefined, 3, 'e:1', { epoch: 'e' }, { epoch: 'e', rev: -1 }, { epoch: 'e', rev: 1.5 }, { epoch: 1, rev: 1 },
    { epoch: 'x'.repeat(65), rev: 1 }, [], { epoch: 'e', rev: '1' }]) assert.equal(isCursor(bad), false, JSON.stringify(bad));
});
