// The listener of the LAN server's requests: every event gets exactly one
// lan_respond with its id, malformed bodies get BAD_INPUT, an operation that
// hangs is answered ERROR in time, and the caller comes from the event's kind
// and the body's machine id.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { answerLanRequest, listenForLanRequests, REQUEST_EVENT } from '../../frontend/app/lan/answer.js';

// The program's interface object as the page sees it, recording lan_respond.
function fakeProgram() {
  const responds = [];
  let handler = null;
  const waiters = [];
  const api = {
    event: { listen: async (name, fn) => { assert.equal(name, REQUEST_EVENT); handler = fn; return () => { handler = null; }; } },
    core: {
      invoke: async (cmd, args) => {
        assert.equal(cmd, 'lan_respond');
        responds.push({ id: args.id, answer: JSON.parse(args.body) });
        for (const w of waiters.splice(0)) w();
      },
    },
  };
  const emit = (payload) => handler({ event: REQUEST_EVENT, id: 1, payload });
  const respondsReach = async (n) => { while (responds.length < n) await new Promise((resolve) => waiters.push(resolve)); };
  return { api, emit, responds, respondsReach };
}

test('bodies that are no request answer BAD_INPUT; a phone operation gets its caller from the event', async () => {
  const calls = [];
  const deps = {
    answerOperation: async (request, caller) => { calls.push([request.op, caller]); return { ok: true, seen: request.op }; },
    answerStoreRequest: async (request, caller) => ({ ok: true, store: caller.kind }),
  };
  const cases = [
    [{ body: 'not json', id: 1, kind: 'phone' }, { ok: false, reason: 'BAD_INPUT' }],
    [{ body: '[1]', id: 2, kind: 'phone' }, { ok: false, reason: 'BAD_INPUT' }],
    [{ body: '{"op":"m.view"}', id: 3, kind: 'relay' }, { ok: false, reason: 'BAD_INPUT' }],
    [{ body: 42, id: 4, kind: 'phone' }, { ok: false, reason: 'BAD_INPUT' }],
    [null, { ok: false, reason: 'BAD_INPUT' }],
    // the store's interface for other PCs goes to its own answerer, which is
    // told the token's kind (it refuses all but "pc")
    [{ body: '{"op":"store","method":"get","args":["pets","p1"]}', id: 5, kind: 'pc' }, { ok: true, store: 'pc' }],
    [{ body: '{"op":"store","method":"get","args":["pets","p1"]}', id: 8, kind: 'phone' }, { ok: true, store: 'phone' }],
    [{ body: '{"op":"m.view","payload":{},"from":{"machineId":"PH-12345678","kind":"pc"}}', id: 6, kind: 'phone' }, { ok: true, seen: 'm.view' }],
    [{ body: '{"op":"m.pet","payload":{}}', id: 7, kind: 'pc' }, { ok: true, seen: 'm.pet' }],
  ];
  for (const [payload, expected] of cases) assert.deepEqual(await answerLanRequest(payload, deps), expected, JSON.stringify(payload));
  // the kind is the token's, never what the body claims
  assert.deepEqual(calls, [['m.view', { kind: 'phone', device: 'PH-12345678' }], ['m.pet', { kind: 'pc', device: undefined }]]);
});

test('each request is answered once under its own id, a hanging one with ERROR, a failing one with ERROR', async () => {
  const { api, emit, responds, respondsReach } = fakeProgram();
  let release;
  const deps = {
    withinMs: 200,
    answerOperation: async (request) => {
      if (request.op === 'm.ipd') return new Promise((resolve) => { release = resolve; }); // hangs
      if (request.op === 'm.pet') throw new Error('inside');
      return { ok: true, view: { clinic: 'ก' } };
    },
  };
  const stop = await listenForLanRequests(api, deps);
  emit({ body: '{"op":"m.ipd","payload":{}}', id: 7, kind: 'phone' });
  emit({ body: '{"op":"m.view","payload":{}}', id: 8, kind: 'phone' });
  emit({ body: '{"op":"m.pet","payload":{}}', id: 9, kind: 'phone' });
  emit({ body: '{', id: 10, kind: 'phone' });
  await respondsReach(4);
  const byId = Object.fromEntries(responds.map((r) => [r.id, r.answer]));
  assert.deepEqual(byId, {
    7: { ok: false, reason: 'ERROR' }, 8: { ok: true, view: { clinic: 'ก' } }, 9: { ok: false, reason: 'ERROR' }, 10: { ok: false, reason: 'BAD_INPUT' },
  });
  // the hung operation finishing later answers nothing more
  release({ ok: true });
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.equal(responds.length, 4);
  stop();
});
