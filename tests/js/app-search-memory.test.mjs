// The page's in-memory search index: whatever rows it was given, set again
// or removed, it finds exactly what a look at every row finds, in the same
// order; queries shorter than three characters, characters outside Thai and
// ASCII, and a rebuild of its run lists after many edits included.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { InMemorySearchIndex } from '../../frontend/app/store/search-memory.js';
import { fold, searchRow, searchTerms } from '../../frontend/app/store/search-index.js';

// Every row looked at: the answer the index must give (for fewer hits than its cap).
function lookAtEveryRow(rows, query, limit) {
  const terms = searchTerms(query);
  const collator = new Intl.Collator('th');
  const pick = (prefix) => {
    const hits = [...rows].filter(([key, row]) => key.startsWith(prefix) && terms.some((t) => row[4].includes(t)));
    const first = (row) => terms.some((t) => fold(row[0]).startsWith(t) || fold(row[1]).startsWith(t));
    const byName = ([ka, a], [kb, b]) => collator.compare(a[0], b[0]) || (ka < kb ? -1 : 1);
    return [...hits.filter(([, r]) => first(r)).sort(byName), ...hits.filter(([, r]) => !first(r)).sort(byName)]
      .slice(0, limit).map(([key]) => key.slice(2));
  };
  return terms.length ? { owners: pick('o:'), pets: pick('p:') } : { owners: [], pets: [] };
}

const ids = (found) => ({ owners: found.owners.map((o) => o.id), pets: found.pets.map((p) => p.id) });

function seeded(seed) {
  return () => {
    seed = (seed * 16807) % 2147483647;
    return seed / 2147483647;
  };
}

// A small alphabet, so that queries hit often: Thai with its marks, Latin of
// both cases, digits, a Chinese character and an emoji (two UTF-16 units).
const LETTERS = ['ส', 'ม', 'ช', 'า', 'ย', 'ใ', 'จ', 'ด', 'ี', '้', 'A', 'a', 'B', 'b', 'n', '0', '8', '1', '5', ' ', '李', '🐶'];

function randomRow(r, kind, n) {
  const word = (len) => Array.from({ length: len }, () => LETTERS[Math.floor(r() * LETTERS.length)]).join('');
  if (kind === 'owners') return searchRow('owners', { name: word(2 + Math.floor(r() * 8)), phones: ['08' + word(3)], lineId: r() < 0.3 ? word(4) : '' });
  return searchRow('pets', { name: word(1 + Math.floor(r() * 6)), hn: 'HN' + String(n).padStart(6, '0'), ownerId: 'o' + Math.floor(r() * 60),
    species: 'cat', microchip: r() < 0.3 ? word(5) : '', allergies: r() < 0.2 ? 'x' : '' });
}

test('the index finds what a look at every row finds, through a load, sets, changes and removals', async () => {
  const r = seeded(20261217);
  const index = new InMemorySearchIndex();
  const rows = new Map();
  const put = (key, row) => {
    rows.set(key, row);
    index.set(key, row);
  };
  // the first rows taken in at once, pausing on the way (as the page loads them), the rest one by one
  for (let n = 0; n < 60; n++) rows.set('o:o' + n, randomRow(r, 'owners', n));
  for (let n = 0; n < 70; n++) rows.set('p:p' + n, randomRow(r, 'pets', n));
  let pauses = 0;
  await index.load([...rows], { pause: async () => { pauses++; }, every: 50 });
  assert.ok(pauses > 1);
  for (let n = 70; n < 90; n++) put('p:p' + n, randomRow(r, 'pets', n));
  const queries = ['ส', 'ี', 'a', 'A', '8', '李', '🐶', 'สม', 'ม้', 'ab', '08', '0-8', 'hn00001', 'HN000042', 'n 5', 'ใจด', '🐶李', 'zz', ' '];
  const check = (stage) => {
    for (let i = 0; i < 30; i++) {
      // a piece of an existing row's text, so that longer queries hit too
      const [, row] = [...rows][Math.floor(r() * rows.size)];
      const from = Math.floor(r() * row[4].length);
      queries.push(row[4].slice(from, from + 1 + Math.floor(r() * 5)).replaceAll('\u0001', ''));
    }
    for (const q of queries) assert.deepEqual(ids(index.find(q, { limit: 6 })), lookAtEveryRow(rows, q, 6), `${stage}: ${JSON.stringify(q)}`);
    // every row given back as it was set (the index keeps rows by column)
    for (const [key, row] of rows) assert.deepEqual(index.get(key), row, `${stage}: ${key}`);
  };
  check('as set');
  // rows changed (some to the same text), some removed, some added again
  for (let round = 0; round < 3; round++) {
    for (const key of [...rows.keys()]) {
      const roll = r();
      if (roll < 0.3) put(key, randomRow(r, key[0] === 'o' ? 'owners' : 'pets', Number(key.slice(3))));
      else if (roll < 0.35) put(key, [...rows.get(key)]);
      else if (roll < 0.45) {
        rows.delete(key);
        index.delete(key);
      }
    }
    for (let n = 0; n < 10; n++) put(`o:new${round}-${n}`, randomRow(r, 'owners', n));
    check(`after round ${round}`);
  }
  assert.equal(index.size, rows.size);
  assert.deepEqual(index.get('o:none'), undefined);
});

test('a row is given back as it was set, whatever its fields hold', () => {
  const index = new InMemorySearchIndex();
  const rows = [
    ['o:a', searchRow('owners', { name: 'Somchai JAIDEE', phones: ['081-234-5678', '02 111 2222'], lineId: 'Line.ID' })],
    ['o:b', searchRow('owners', { name: 'สมชาย ใจดี', phones: [], lineId: 'line1' })],
    ['o:c', searchRow('owners', { name: '', phones: ['0812345678'] })],
    ['o:d', searchRow('owners', { name: 'a\u0001b', phones: ['0812345678'] })],
    ['o:e', searchRow('owners', { name: 'e\u0301', phones: [] })],
    ['p:a', searchRow('pets', { name: 'ถั่ว', hn: 'HN000001', ownerId: 'o:a', species: 'dog', allergies: 'x' })],
    ['p:b', searchRow('pets', { name: 'Max', hn: 'hn 12', ownerId: 'b', species: 'cat', microchip: '900' })],
    ['p:c', searchRow('pets', { name: 'ส้ม', hn: '', ownerId: '', species: '' })],
    // rows of another shape are kept whole
    ['p:d', ['n', 'HN1', 'o', 's', 'n\u0001hn1', 7]],
    ['p:e', ['n', 2, null, 's', 'other text']],
    ['p:g', [undefined, null, 'o', 's', 'n\u0001']],
    ['o:f', [null, undefined, '', '', 'null']],
    ['p:f', ['n', 'x', 'o', 's', 'n\u0001x', 1, 'more']],
  ];
  for (const [key, row] of rows) index.set(key, row);
  for (const [key, row] of rows) assert.deepEqual(index.get(key), row, key);
  assert.deepEqual(index.find('hn 12').pets.map((p) => [p.id, p.hn, p.ownerId, p.species, p.allergy]), [['b', 'hn 12', 'b', 'cat', false]]);
  assert.deepEqual(index.find('somchai').owners, [{ id: 'a', name: 'Somchai JAIDEE', phone: '0812345678' }]);
  // set again with a row of the other kind of shape, then removed
  index.set('p:d', searchRow('pets', { name: 'n', hn: 'HN1', ownerId: 'o', species: 's' }));
  assert.deepEqual(index.get('p:d'), ['n', 'HN1', 'o', 's', 'n\u0001hn1\u0001', 0]);
  index.set('p:a', ['ถั่ว', 'HN000001', 'o:a', 'dog', 'อื่น', 1]);
  assert.deepEqual(index.get('p:a'), ['ถั่ว', 'HN000001', 'o:a', 'dog', 'อื่น', 1]);
  index.delete('p:a');
  assert.equal(index.get('p:a'), undefined);
  assert.deepEqual(index.find('ถั่ว').pets, []);
});

test('a pet hit carries its owner\'s name as the owner row is now; rows whose name or number starts with the query come first', () => {
  const index = new InMemorySearchIndex();
  index.set('o:o1', searchRow('owners', { name: 'สมชาย ใจดี', phones: ['081-234-5678'] }));
  index.set('p:p1', searchRow('pets', { name: 'ถั่ว', hn: 'HN000001', ownerId: 'o1', species: 'dog', allergies: 'เพนิซิลลิน' }));
  index.set('p:p2', searchRow('pets', { name: 'ข้าวถั่ว', hn: 'HN000002', ownerId: 'o1', species: 'cat' }));
  assert.deepEqual(index.find('ถั่ว').pets, [
    { id: 'p1', name: 'ถั่ว', hn: 'HN000001', ownerId: 'o1', species: 'dog', ownerName: 'สมชาย ใจดี', allergy: true },
    { id: 'p2', name: 'ข้าวถั่ว', hn: 'HN000002', ownerId: 'o1', species: 'cat', ownerName: 'สมชาย ใจดี', allergy: false },
  ]);
  index.set('o:o1', searchRow('owners', { name: 'สมหญิง ใจดี', phones: ['0899999999'] }));
  assert.equal(index.find('ถั่ว').pets[0].ownerName, 'สมหญิง ใจดี');
  assert.deepEqual(ids(index.find('0812')), { owners: [], pets: [] }, 'the old phone finds nothing');
  assert.deepEqual(ids(index.find('089-999')), { owners: ['o1'], pets: [] });
});

test('many edits of one row leave its old texts behind: it is found by its newest text only', () => {
  const index = new InMemorySearchIndex();
  for (let n = 0; n < 1000; n++) index.set('o:o' + n, searchRow('owners', { name: `เจ้าของ ${n}`, phones: ['0800000000'] }));
  // enough changed runs to make the index rebuild its lists along the way
  for (let n = 0; n < 2500; n++) index.set('o:o1', searchRow('owners', { name: `ชื่อที่ ${n} qz${n}`, phones: ['0811111111'] }));
  assert.deepEqual(ids(index.find('ชื่อที่ 2499')).owners, ['o1']);
  assert.deepEqual(ids(index.find('ชื่อที่ 2498')).owners, []);
  assert.deepEqual(ids(index.find('qz1')).owners, []);
  assert.equal(index.find('เจ้าของ', { limit: 3 }).owners.length, 3);
  assert.equal(index.size, 1000);
});

test('keys of any shape are found, changed and removed; ids come back as given', () => {
  const index = new InMemorySearchIndex();
  const keys = ['o:0f3c2a10-9b7e-4c1d-8e2f-123456789abc', 'p:0F3C2A10-9B7E-4C1D-8E2F-123456789ABC', 'o:', 'p:x', 'x', 'x:y', 'o-no-colon',
    'p:สมชาย', 'o:李', 'p:' + 'k'.repeat(300), 'p:0f3c2a10-9b7e-4c1d-8e2f-123456789ab', 'p:0f3c2a10x9b7e-4c1d-8e2f-123456789abc'];
  for (const [n, key] of keys.entries()) index.set(key, searchRow(key[0] === 'o' ? 'owners' : 'pets', { name: `ชื่อ${n}`, phones: [], ownerId: keys[0].slice(2) }));
  assert.equal(index.size, keys.length);
  for (const [n, key] of keys.entries()) assert.equal(index.get(key)[0], `ชื่อ${n}`, key);
  assert.equal(index.get('o:0f3c2a10-9b7e-4c1d-8e2f-123456789abd'), undefined);
  assert.equal(index.get('p:0f3c2a10-9b7e-4c1d-8e2f-123456789abc'), undefined, 'a UUID is not found under another case');
  const found = index.find('ชื่อ', { limit: 20 });
  assert.deepEqual(found.owners.map((o) => o.id).sort(), keys.filter((k) => k[0] === 'o').map((k) => k.slice(2)).sort());
  assert.deepEqual(found.pets.map((p) => p.id).sort(), keys.filter((k) => k[0] !== 'o').map((k) => k.slice(2)).sort());
  assert.ok(found.pets.every((p) => p.ownerId === keys[0].slice(2) && p.ownerName === 'ชื่อ0'));
  for (const key of keys.filter((_, n) => n % 2)) index.delete(key);
  for (const [n, key] of keys.entries()) assert.equal(index.get(key)?.[0], n % 2 ? undefined : `ชื่อ${n}`, key);
  assert.equal(index.size, Math.ceil(keys.length / 2));
});

test('a query never matches across the end of one row and the start of the next, loaded or added', () => {
  const index = new InMemorySearchIndex();
  index.loadNow([['o:a', searchRow('owners', { name: 'สมชาย', phones: [] })], ['o:b', searchRow('owners', { name: 'ใจดี', phones: [] })]]);
  index.set('o:c', searchRow('owners', { name: 'abc', phones: [] }));
  index.set('o:d', searchRow('owners', { name: 'def', phones: [] }));
  for (const q of ['ยใจ', 'ชายใจ', '\u0001ใจ', 'cd', 'bcde', 'ีab', 'ดีa']) assert.deepEqual(index.find(q).owners, [], JSON.stringify(q));
  assert.deepEqual(ids(index.find('ชาย\u0001')), { owners: ['a'], pets: [] }, 'a segment separator is text of the row itself');
});

test('of a query with more hits than its cap, the first hits in the index\'s order are ranked, whatever their characters', () => {
  const index = new InMemorySearchIndex();
  const order = [];
  // names that sort backwards against the order they are taken in, some with characters kept whole
  const rows = Array.from({ length: 300 }, (_, n) => [`o:${String(n).padStart(3, '0')}`,
    searchRow('owners', { name: `x${String(999 - n).padStart(3, '0')}${n % 7 === 0 ? '李' : ''}`, phones: [] })]);
  index.loadNow(rows.slice(0, 200));
  for (const [key, row] of rows.slice(200)) index.set(key, row);
  order.push(...rows.map(([key]) => key));
  // a row changed goes after all others
  index.set('o:005', searchRow('owners', { name: 'x005 changed', phones: [] }));
  order.push(...order.splice(order.indexOf('o:005'), 1));
  const limit = 5;
  const cap = 100;
  const firstHits = order.slice(0, cap);
  const expected = firstHits.map((key) => [key, index.get(key)[0]])
    .sort(([ka, a], [kb, b]) => new Intl.Collator('th').compare(a, b) || (ka < kb ? -1 : 1)).slice(0, limit).map(([key]) => key.slice(2));
  assert.deepEqual(index.find('x', { limit }).owners.map((o) => o.id), expected);
  assert.ok(!expected.includes('005'));
});

test('rows added one by one past the loaded ones, changed many times and removed, are found as a look at every row finds them', () => {
  const r = seeded(7);
  const index = new InMemorySearchIndex();
  const rows = new Map();
  // long texts, so that the rows added are joined to the loaded ones and the lists packed afresh along the way
  const long = (n) => searchRow('pets', { name: `ถั่ว${n}`.repeat(1 + Math.floor(r() * 3)), hn: `HN${String(n).padStart(6, '0')}`, ownerId: 'o1',
    species: 'dog', microchip: String(900000000000000 + Math.floor(r() * 1e6)) });
  for (let n = 0; n < 50; n++) rows.set('p:p' + n, long(n));
  index.loadNow([...rows]);
  for (let n = 0; n < 12000; n++) {
    const key = 'p:p' + Math.floor(r() * 4000);
    if (r() < 0.1) {
      rows.delete(key);
      index.delete(key);
    } else {
      const row = long(n);
      rows.set(key, row);
      index.set(key, row);
    }
  }
  assert.equal(index.size, rows.size);
  // queries with fewer hits than the cap: exactly what a look at every row finds
  for (const [key, row] of [...rows].slice(0, 40)) {
    const q = row[4].slice(row[4].indexOf('\u0001') + 1, row[4].lastIndexOf('\u0001'));
    assert.deepEqual(ids(index.find(q, { limit: 6 })), lookAtEveryRow(rows, q, 6), `${key}: ${q}`);
    assert.deepEqual(index.get(key), row);
  }
});
