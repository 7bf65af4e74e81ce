// The LAN's tokens in meta "phones" are the clinic owner's on the main PC
// alone: every other role, a phone, and every caller through a second PC's
// interface (its owner too) reads the switches and nothing more, through
// every read of the store; the main PC still starts its LAN server with them.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pcStoreAnswerer } from '../../frontend/app/lan/pc-store.js';
import { startLanAtLaunch } from '../../frontend/app/lan/index.js';
import { ROLE_USERS, openTestStore } from './lib/store-fixture.mjs';

const SETTINGS = { on: true, write: false, port: 8799, pcToken: 'pc-token-secret', phoneToken: 'phone-token-secret' };
const SECRETS = /token-secret|8799/;

// Every read of the store that can return meta "phones", as [name, call(reader)].
const READS = [
  ['get', (r) => r.get('meta', 'phones')],
  ['getMany', (r) => r.getMany('meta', ['clinic', 'phones'])],
  ['query by key', (r) => r.query('meta', null, null, { limit: 500 })],
  ['query of the key', (r) => r.query('meta', null, { eq: 'phones' })],
  ['query by prefix', (r) => r.query('meta', null, { prefix: 'ph' })],
  ['query from-to, reversed', (r) => r.query('meta', null, { from: 'p', to: 'q' }, { reverse: true, limit: 1 })],
  ['query of several keys', (r) => r.query('meta', null, { anyOf: ['phones', 'clinic'] })],
];

async function clinic() {
  const s = await openTestStore();
  await s.commit([
    { op: 'put', kind: 'meta', record: { id: 'clinic', value: { name: 'คลินิก' } } },
    { op: 'put', kind: 'meta', record: { id: 'phones', value: SETTINGS } },
  ]);
  const answerer = pcStoreAnswerer({ handle: (request, principal) => s.handle(request, principal) });
  const PC = { kind: 'pc', device: 'PC-2' };
  // A store facade over the second PC's interface, signed in as `userId`.
  async function secondPc(userId) {
    const { session } = await answerer.answerStoreRequest({ op: 'store', method: 'signIn', args: [userId, '1234'] }, PC);
    const call = (method) => async (...args) => {
      const answer = await answerer.answerStoreRequest({ op: 'store', method, args, session }, PC);
      if (!answer.ok) throw Object.assign(new Error(answer.message), { code: answer.code });
      return answer.value;
    };
    return { get: call('get'), getMany: call('getMany'), query: call('query'), commit: call('commit') };
  }
  return { s, secondPc };
}

test('tokens reach the clinic owner on the main PC only: every role, a phone and a second PC get the switches alone', async () => {
  const { s, secondPc } = await clinic();
  const readers = [
    ['owner on the main PC', s.as({ userId: ROLE_USERS.owner }), true],
    ...['vet', 'nurse', 'cashier'].map((role) => [`${role} on the main PC`, s.as({ userId: ROLE_USERS[role] }), false]),
    ['a phone', s.as({ device: 'PH-1' }), false],
    ...['owner', 'nurse'].map((role) => [`${role} on a second PC`, null, false, role]),
  ];
  for (const [who, facade, sees, pcRole] of readers) {
    const reader = facade ?? await secondPc(ROLE_USERS[pcRole]);
    for (const [read, call] of READS) {
      const text = JSON.stringify(await call(reader));
      const label = `${who}, ${read}`;
      assert.ok(text.includes('"phones"'), `${label}: the record is read`);
      if (sees) {
        assert.match(text, /pc-token-secret/, label);
        assert.match(text, /phone-token-secret/, label);
      } else {
        assert.doesNotMatch(text, SECRETS, label);
      }
    }
    // what a reader who does not see the tokens gets: whether phone use is on (and may write)
    if (!sees) assert.deepEqual((await reader.get('meta', 'phones')).value, { on: true, write: false }, who);
  }
  // the clinic's own details are read as before, by nobody too
  assert.equal((await s.as(null).get('meta', 'clinic')).value.name, 'คลินิก');
  await s.close();
});

test('the settings are not written over the LAN, and the main PC\'s LAN server starts with the stored tokens', async () => {
  const { s, secondPc } = await clinic();
  const pcOwner = await secondPc(ROLE_USERS.owner);
  const seen = await pcOwner.get('meta', 'phones');
  await assert.rejects(pcOwner.commit([{ op: 'patch', kind: 'meta', id: 'phones', set: { value: { ...seen.value, write: true } }, base: seen.rev }]),
    { code: 'FORBIDDEN' });
  assert.deepEqual((await s.get('meta', 'phones')).value, SETTINGS, 'the tokens are kept');
  // the owner on the main PC changes them
  const stored = await s.get('meta', 'phones');
  await s.commit([{ op: 'patch', kind: 'meta', id: 'phones', set: { value: { ...stored.value, write: true } }, base: stored.rev }]);
  const calls = [];
  const api = { core: { invoke: async (cmd, args) => { calls.push([cmd, args]); return 8799; } } };
  await startLanAtLaunch({ local: s.local }, api);
  assert.deepEqual(calls, [['lan_start', { port: 8799, token: 'pc-token-secret', phoneToken: 'phone-token-secret' }]]);
  await s.close();
});
