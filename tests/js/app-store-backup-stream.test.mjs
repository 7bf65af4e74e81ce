// Backups as streams on fake-indexeddb: a backup written page by page reads
// back into a staging copy equal to the records; the picture is the one of
// the backup's start while change sets commit; format-1 files still
// restore; the digest covers the whole file; oversized and foreign files are
// refused from their first bytes; and the switch to a restored copy happens
// in one step or not at all.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { gunzipSync, gzipSync } from 'node:zlib';
import { KINDS } from '../../frontend/app/store/schema.js';
import { openStore } from '../../frontend/app/store/store.js';
import { STREAM_MAGIC, TRAILER_LENGTH, readBackupFile, writeBackupFile } from '../../frontend/app/store/backup-file.js';
import { loadBackup, writeBackup } from '../../frontend/app/store/backup-run.js';
import { activeDatabase, deleteDiscarded, openDirectory, openStaging, switchActive } from '../../frontend/app/store/restore-staging.js';
import { MAX_BACKUP_BYTES, MAX_LEGACY_BACKUP_BYTES, buildBackup } from '../../frontend/app/rules/backup.js';
import { ROLE_USERS, freshName, openTestStore, owner, pet } from './lib/store-fixture.mjs';

// A file in memory, read only through the ranges asked for.
function memorySource(bytes, size = bytes.length) {
  const reads = [];
  return {
    size,
    reads,
    async read(offset, length) {
      reads.push([offset, length]);
      return bytes.subarray(offset, offset + length);
    },
  };
}

async function backupBytes(store, options = {}) {
  const chunks = [];
  const progress = [];
  const result = await writeBackup(store, {
    sink: async (c) => { chunks.push(c); }, createdAt: 1_800_000_000_000, appVersion: '0.21.0',
    onProgress: (done, total) => progress.push([done, total]), ...options,
  });
  return { bytes: new Uint8Array(Buffer.concat(chunks)), result, progress };
}

// Every record of every kind of a database, the derived meta aside.
async function recordsOf(name) {
  const store = await openStore({ name });
  const out = {};
  for (const kind of KINDS) out[kind] = await store.local.readPage(kind, null, { limit: 1e6 });
  out.meta = out.meta.filter((r) => !['searchIndex', 'totals'].includes(r.id) && !r.id.startsWith('searchIndex:'));
  await store.close();
  return out;
}

async function clinic(owners = 3, petsEach = 2) {
  const store = await openTestStore();
  for (let i = 0; i < owners; i++) {
    const { saved } = await store.commit([{ op: 'put', kind: 'owners', record: owner({ name: `เจ้าของ ${i}`, phones: [`08${String(i).padStart(8, '0')}`], creditSatang: 100 * i }) }]);
    await store.commit(Array.from({ length: petsEach }, (_, j) => ({ op: 'put', kind: 'pets', record: pet(saved[0].id, { name: `สัตว์ ${i}-${j}` }) })));
  }
  return store;
}

const directoryOf = () => openDirectory(freshName());
const load = (directory, source) => loadBackup(directory, source, { now: () => 1_800_000_000_500, actor: 'u-owner' });

test('a backup written page by page reads back, page by page, into a staging copy holding the same records', async () => {
  const store = await clinic(7, 3);
  await store.creditTotal(); // a derived record, which the file leaves out
  const before = {};
  for (const kind of KINDS) before[kind] = await store.local.readPage(kind, null, { limit: 1e6 });
  const { bytes, result, progress } = await backupBytes(store, { pageSize: 4 });
  assert.equal(result.counts.owners, 7);
  assert.equal(result.counts.pets, 21);
  assert.deepEqual(progress.at(-1), [result.total, result.total]);
  assert.ok(progress.length > 5, 'progress is told page by page');
  // the layout: the plain first line, gzip, the trailer with the digest of all before it
  assert.equal(new TextDecoder().decode(bytes.subarray(0, STREAM_MAGIC.length)), 'QUELVANE-BACKUP/2\n');
  const trailer = new TextDecoder().decode(bytes.subarray(bytes.length - TRAILER_LENGTH));
  const digest = createHash('sha256').update(bytes.subarray(0, bytes.length - TRAILER_LENGTH)).digest('hex');
  assert.equal(trailer, `\nSHA256 ${digest}\n`);
  assert.equal(result.sha256, digest);
  const lines = gunzipSync(bytes.subarray(STREAM_MAGIC.length, bytes.length - TRAILER_LENGTH)).toString('utf8').trim().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(lines[0], { format: 'quelvane-backup', formatVersion: 2, createdAt: 1_800_000_000_000, appVersion: '0.21.0', counts: result.counts });
  assert.deepEqual(lines.at(-1), { end: true });
  assert.ok(lines.filter((l) => l.kind === 'pets').every((l) => l.records.length <= 4));

  const directory = await directoryOf();
  const source = memorySource(bytes);
  const loaded = await load(directory, source);
  assert.equal(loaded.ok, true, loaded.message);
  assert.equal(loaded.format, 2);
  assert.ok(source.reads.every(([, n]) => n <= 1024 * 1024), 'read in chunks');
  const restored = await recordsOf(loaded.staging);
  for (const kind of KINDS) {
    if (kind !== 'meta') assert.deepEqual(restored[kind], before[kind], kind);
  }
  // derived records made afresh in the copy: the search finds, the total adds up, the H.N. goes on
  const opened = await openStore({ name: loaded.staging });
  const copy = opened.as({ userId: ROLE_USERS.owner });
  assert.equal((await copy.search('เจ้าของ 6')).owners.length, 1);
  assert.equal(await copy.creditTotal(), 2100);
  assert.equal((await copy.get('meta', 'totals')).value.owners, 7, 'the owners counted by the restore itself');
  assert.equal(await copy.count('owners'), 7);
  const { saved } = await copy.commit([{ op: 'put', kind: 'pets', record: pet(before.owners[0].id, { name: 'ใหม่' }) }]);
  assert.equal(saved[0].hn, 'HN000022');
  await opened.close();
  await store.close();
});

test('a backup is the picture of its start while change sets commit: a pet saved meanwhile never appears without its owner', async () => {
  const store = await clinic(30, 1);
  const startPets = (await store.local.readPage('pets', null, { limit: 1e6 })).map((p) => p.id).sort();
  const first = (await store.query('owners', null, null, { limit: 1 }))[0];
  const commits = [];
  // After each page, while the next is read: a new owner with a pet, a
  // changed owner, and once a deleted pet.
  const between = async (step) => {
    const { saved } = await store.commit([{ op: 'put', kind: 'owners', record: owner({ name: `ใหม่ ${step}`, phones: [`09${step}0000000`] }) }]);
    await store.commit([{ op: 'put', kind: 'pets', record: pet(saved[0].id, { name: `สัตว์ใหม่ ${step}` }) }]);
    await store.commit([{ op: 'patch', kind: 'owners', id: first.id, set: { name: `เปลี่ยน ${step}` } }]);
    if (step === 2) await store.commit([{ op: 'delete', kind: 'pets', id: startPets[29] }]);
  };
  const chunks = [];
  await writeBackup(store, {
    createdAt: 1, appVersion: 'x', pageSize: 5,
    sink: async (c) => { chunks.push(c); },
    onProgress: () => { if (commits.length < 8) commits.push(between(commits.length)); },
  });
  await Promise.all(commits);
  assert.equal((await store.count('owners')), 38, 'the change sets were committed while the backup ran');
  const directory = await directoryOf();
  const bytes = new Uint8Array(Buffer.concat(chunks));
  const loaded = await load(directory, memorySource(bytes));
  assert.equal(loaded.ok, true, loaded.message);
  const restored = await recordsOf(loaded.staging);
  const ownerIds = new Set(restored.owners.map((o) => o.id));
  assert.ok(restored.pets.every((p) => ownerIds.has(p.ownerId)), 'every pet has its owner');
  assert.deepEqual(restored.pets.map((p) => p.id).sort(), startPets);
  assert.equal(restored.owners.find((o) => o.id === first.id).name, first.name);
  assert.ok(!restored.owners.some((o) => o.name.startsWith('ใหม่')));
  await store.close();
});

test('a backup stopped half-way, with the next page already being read, fails with its error and the store carries on', async () => {
  const store = await clinic(12, 1);
  let pages = 0;
  const stopped = new Error('stopped');
  await assert.rejects(writeBackup(store, {
    createdAt: 1, appVersion: 'x', pageSize: 3, sink: async () => {},
    onProgress: () => { if (++pages === 4) throw stopped; },
  }), (err) => err === stopped);
  // the snapshot let go of the store: change sets carry on
  const { saved } = await store.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'หลังสำรอง', phones: ['0812345678'] }) }]);
  assert.equal(saved.length, 1);
  await store.close();
});

test('a counter the store makes while a backup runs (the first H.N.) stays out of the backup, which still reads back', async () => {
  const store = await openTestStore();
  await store.commit(Array.from({ length: 12 }, (_, i) => ({ op: 'put', kind: 'owners', record: owner({ name: `เจ้าของ ${i}` }) })));
  assert.equal(await store.local.readPage('meta', null, { limit: 100 }).then((m) => m.some((r) => r.id === 'counters')), false);
  const owners = await store.query('owners', null, null, { limit: 1 });
  let saving = null;
  const chunks = [];
  await writeBackup(store, {
    createdAt: 1, appVersion: 'x', pageSize: 5,
    sink: async (c) => { chunks.push(c); },
    onProgress: () => { saving ??= store.commit([{ op: 'put', kind: 'pets', record: pet(owners[0].id) }]); },
  });
  await saving;
  assert.equal(await store.count('pets'), 1, 'the pet was saved while the backup ran');
  const loaded = await load(await directoryOf(), memorySource(new Uint8Array(Buffer.concat(chunks))));
  assert.equal(loaded.ok, true, loaded.message);
  assert.deepEqual((await recordsOf(loaded.staging)).pets, []);
  await store.close();
});

test('records the store rebuilds itself after a backup began (the first search of a database without its index) stay out of it', async () => {
  const store = await openTestStore();
  await store.commit(Array.from({ length: 12 }, (_, i) => ({ op: 'put', kind: 'owners', record: owner({ name: `เจ้าของ ${i}` }) })));
  const metaIds = async () => (await store.local.readPage('meta', null, { limit: 1000 })).map((r) => r.id);
  assert.equal((await metaIds()).includes('counters'), false);
  const snapshot = await store.local.exportSnapshot({ pageSize: 5 });
  await store.search('เจ้าของ');
  assert.equal((await metaIds()).includes('counters'), true, 'the rebuild made the counters after the backup began');
  const seen = {};
  for await (const { kind, records } of snapshot.pages()) seen[kind] = (seen[kind] ?? 0) + records.length;
  for (const [kind, n] of Object.entries(snapshot.counts)) assert.equal(seen[kind] ?? 0, n, kind);
  await store.close();
});

test('a format-1 file of an earlier version still restores', async () => {
  const store = await clinic(2, 1);
  const stores = {};
  for (const kind of KINDS) stores[kind] = await store.local.readPage(kind, null, { limit: 1e6 });
  const text = await buildBackup(stores, { createdAt: 1_700_000_000_000, appVersion: '0.20.0' });
  const directory = await directoryOf();
  const loaded = await load(directory, memorySource(new TextEncoder().encode(text)));
  assert.equal(loaded.ok, true, loaded.message);
  assert.equal(loaded.format, 1);
  assert.deepEqual(loaded.counts.pets, 2);
  const restored = await recordsOf(loaded.staging);
  assert.deepEqual(restored.pets, stores.pets);
  assert.deepEqual(restored.owners, stores.owners);
  await store.close();
});

test('any changed byte, the header and the plain first line included, fails the file, and its staging copy is gone', async () => {
  const store = await clinic(3, 1);
  const { bytes } = await backupBytes(store);
  const body = bytes.length - TRAILER_LENGTH;
  const flip = (at) => { const b = bytes.slice(); b[at] ^= 0x01; return b; };
  const cases = [
    ['first line', flip(STREAM_MAGIC.length - 2), ['NOT_BACKUP']],
    ['gzip header (its time stamp)', flip(STREAM_MAGIC.length + 5), ['BAD_DIGEST']],
    ['compressed header line', flip(STREAM_MAGIC.length + 12), ['BAD_DIGEST', 'NOT_JSON', 'BAD_SHAPE', 'NOT_BACKUP']],
    ['last compressed byte', flip(body - 1), ['BAD_DIGEST', 'NOT_JSON']],
    ['digest', flip(bytes.length - 3), ['BAD_DIGEST', 'NOT_JSON']],
    ['cut short', bytes.slice(0, bytes.length - 10), ['NOT_JSON', 'BAD_DIGEST']],
    ['trailer gone', bytes.slice(0, body), ['NOT_JSON', 'BAD_DIGEST']],
  ];
  for (const [what, damaged, reasons] of cases) {
    const directory = await directoryOf();
    const loaded = await load(directory, memorySource(damaged));
    assert.equal(loaded.ok, false, what);
    assert.ok(reasons.includes(loaded.reason), `${what}: ${loaded.reason}`);
    assert.deepEqual((await directory.get('pointers', 'discard'))?.names ?? [], [], `${what}: no staging copy left`);
  }
  // the gzip time stamp is not compressed data: only the digest notices it
  const directory = await directoryOf();
  assert.equal((await load(directory, memorySource(flip(STREAM_MAGIC.length + 5)))).reason, 'BAD_DIGEST');
  await store.close();
});

test('ids come in ascending order within each kind, which proves them unique; an H.N. repeated anywhere is refused', async () => {
  const asIs = (r) => ({ ok: true, value: r, errors: {} });
  const validators = { owners: asIs, pets: asIs };
  const o = (id) => ({ id });
  const p = (id, hn) => ({ id, hn });
  const cases = [
    ['ascending over pages and kinds', [['owners', [o('a'), o('b')]], ['owners', [o('c')]], ['pets', [p('a', 'HN1'), p('b', 'HN2')]]], null],
    ['an id repeated across a page break', [['owners', [o('a'), o('b')]], ['owners', [o('b')]]], ['DUPLICATE_KEY', { store: 'owners', field: 'id', key: 'b' }]],
    ['an id below the one before', [['owners', [o('b'), o('a')]]], ['BAD_SHAPE', {}]],
    ['an earlier id again, after others', [['owners', [o('a'), o('b')]], ['owners', [o('a')]]], ['BAD_SHAPE', {}]],
    ['one H.N. on two pets pages apart', [['pets', [p('a', 'HN1')]], ['owners', [o('a')]], ['pets', [p('b', 'HN1')]]],
      ['DUPLICATE_KEY', { store: 'pets', field: 'hn', key: 'HN1' }]],
  ];
  for (const [what, pages, refusal] of cases) {
    const counts = {};
    for (const [kind, records] of pages) counts[kind] = (counts[kind] ?? 0) + records.length;
    const chunks = [];
    await writeBackupFile({
      header: { createdAt: 1, appVersion: 'x', counts },
      pages: pages.map(([kind, records]) => ({ kind, records })),
      sink: async (c) => { chunks.push(c); },
    });
    const read = await readBackupFile(memorySource(new Uint8Array(Buffer.concat(chunks))), { onPage: () => {}, validators });
    if (refusal === null) assert.equal(read.ok, true, what);
    else assert.deepEqual([read.reason, read.params], refusal, what);
  }
});

test('lines are cut from the bytes: a page far longer than a chunk, Thai text across chunk ends, a leading byte-order mark; bytes that are no UTF-8 refuse the file', async () => {
  const asIs = (r) => ({ ok: true, value: r, errors: {} });
  const encode = (text) => new TextEncoder().encode(text);
  // A format-2 file around the given content, its digest over everything before the trailer.
  const fileOf = (content) => {
    const body = Buffer.concat([Buffer.from(STREAM_MAGIC), gzipSync(content)]);
    const digest = createHash('sha256').update(body).digest('hex');
    return new Uint8Array(Buffer.concat([body, Buffer.from(`\nSHA256 ${digest}\n`)]));
  };
  const owners = Array.from({ length: 3000 }, (_, i) => ({ id: `o${String(i).padStart(5, '0')}`, name: `คุณสมหญิง ใจดี ${i}` }));
  const lines = (records) => [JSON.stringify({ format: 'quelvane-backup', formatVersion: 2, createdAt: 1, appVersion: 'x', counts: { owners: records.length } }),
    JSON.stringify({ kind: 'owners', records }), '{"end":true}', ''].join('\n');
  const badByte = Buffer.concat([encode(lines([{ id: 'o1', name: 'สม' }])).subarray(0, 140), Buffer.from([0xff]), encode(lines([{ id: 'o1', name: 'สม' }])).subarray(140)]);
  const cases = [
    ['one page of 3,000 Thai records', encode(lines(owners)), { ok: true, names: owners.map((o) => o.name) }],
    ['a byte-order mark first', Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), encode(lines(owners.slice(0, 2)))]), { ok: true, names: owners.slice(0, 2).map((o) => o.name) }],
    ['a byte that is no UTF-8', badByte, { ok: false, reason: 'NOT_JSON' }],
  ];
  for (const [what, content, want] of cases) {
    const names = [];
    const read = await readBackupFile(memorySource(fileOf(content)), { onPage: (kind, records) => { names.push(...records.map((r) => r.name)); }, validators: { owners: asIs } });
    assert.equal(read.ok, want.ok, what);
    if (want.ok) assert.deepEqual(names, want.names, what);
    else assert.equal(read.reason, want.reason, what);
  }
});

test('an oversized file or one that begins as no backup does is refused from its first bytes', async () => {
  const huge = new Uint8Array(64);
  huge.set(new TextEncoder().encode(STREAM_MAGIC));
  const cases = [
    ['over the limit', memorySource(huge, MAX_BACKUP_BYTES + 1), 'TOO_LARGE', 0],
    ['format 1 over its own limit', memorySource(new TextEncoder().encode('{"format":"quelvane-backup"'), MAX_LEGACY_BACKUP_BYTES + 1), 'TOO_LARGE', 64],
    ['a photo', memorySource(new Uint8Array([0xff, 0xd8, 0xff, 0xe0, ...new Uint8Array(5000)])), 'NOT_BACKUP', 64],
    ['a zip', memorySource(new Uint8Array([0x50, 0x4b, 3, 4, ...new Uint8Array(100)])), 'NOT_BACKUP', 64],
    ['empty', memorySource(new Uint8Array(0)), 'NOT_BACKUP', 0],
  ];
  for (const [what, source, reason, mostRead] of cases) {
    const r = await readBackupFile(source, { onPage: () => assert.fail('nothing is handed on') });
    assert.equal(r.reason, reason, what);
    assert.match(r.message, /ข้อมูลในโปรแกรมไม่ถูกเปลี่ยนแปลง/, what);
    assert.ok(source.reads.reduce((n, [, len]) => n + len, 0) <= mostRead, `${what}: read ${JSON.stringify(source.reads)}`);
  }
});

test('the records switch to a restored copy in one step; a restore stopped before it leaves them as they were', async () => {
  const store = await clinic(2, 1);
  const { bytes } = await backupBytes(store);
  const directory = await directoryOf();
  assert.equal(await activeDatabase(directory), 'quelvane-clinic');
  const databases = async () => (await indexedDB.databases()).map((d) => d.name);

  // Killed while the staging copy was being filled: no clean-up ran.
  const killed = await openStaging(directory, { now: () => 5, actor: 'u-owner' });
  await killed.put('owners', [{ ...owner(), id: 'half-way', created: 1, updated: 1, by: 'u' }]);
  killed.close();
  assert.equal(await activeDatabase(directory), 'quelvane-clinic', 'the records in use are unchanged');
  assert.ok((await databases()).includes(killed.name));
  await deleteDiscarded(directory); // what the next start does
  assert.ok(!(await databases()).includes(killed.name), 'the half-filled copy is deleted at the next start');

  // A read that fails half-way: nothing switched, the copy deleted at once.
  const failing = memorySource(bytes);
  failing.read = async (offset, length) => {
    if (length > 64 && length !== TRAILER_LENGTH) throw new Error('the disk went away');
    return bytes.subarray(offset, offset + length);
  };
  const known = await databases();
  await assert.rejects(load(directory, failing), /the disk went away/);
  assert.equal(await activeDatabase(directory), 'quelvane-clinic');
  assert.deepEqual(await databases(), known);

  // A full load, then the switch: one transaction names the copy, the old records are listed to go.
  const loaded = await load(directory, memorySource(bytes));
  assert.equal(loaded.ok, true);
  assert.equal(await activeDatabase(directory), 'quelvane-clinic');
  assert.equal(await switchActive(directory, loaded.staging), 'quelvane-clinic');
  assert.equal(await activeDatabase(directory), loaded.staging);
  assert.deepEqual((await directory.get('pointers', 'discard')).names, ['quelvane-clinic']);
  await deleteDiscarded(directory);
  assert.ok((await databases()).includes(loaded.staging));
  await store.close();
});
