import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import {
  buildBackup, checkBackup, checkStores, canonicalJson, sha256Hex, backupFileName, parseBackupFileName,
  isFirstStartOfDay, backupErrorText, backupMessages, BACKUP_FOLDER,
} from '../../frontend/app/rules/backup.js';

const stamp = (id) => ({ id, created: 1_800_000_000_000, updated: 1_800_000_000_500, by: 'u1' });
const owner = { ...stamp('o1'), name: 'สมชาย <b>ใจดี</b>', phones: ['0812345678'], address: 'กทม', lineId: '', creditSatang: 15050, note: '' };
const pet = {
  ...stamp('p1'), ownerId: 'o1', name: 'ถุงทอง', species: 'cat', breed: '', sex: 'female-spayed', birthDate: '2024-02-29',
  ageMode: 'birth', colour: '', microchip: '', hn: 'HN000001', weightKg: 4.5, allergies: 'Penicillin', chronic: '',
  caution: '', temper: 'nervous', photos: ['p1-1.jpg'], deceased: false,
};
const visit = {
  ...stamp('v1'), petId: 'p1', ownerId: 'o1', date: '2026-12-17', at: 1_800_000_000_100, weightKg: 4.5, tempC: 38.6,
  symptoms: 'ไอ', diagnosis: '', treatment: '', vetId: 'u1', vetName: 'หมอเอ',
  meds: [{ name: 'Amoxicillin', dose: '50 mg', qty: 14, unit: 'เม็ด', note: '' }], labs: [],
};
const stores = {
  meta: [{ id: 'counters', value: { hn: 1 } }, { id: 'clinic', value: { name: 'คลินิก', logo: '' } }],
  owners: [owner],
  pets: [pet],
  visits: [visit],
};
const meta = { createdAt: 1_800_000_001_000, appVersion: '0.20.0' };

async function resign(file) {
  file.sha256 = await sha256Hex(canonicalJson(file.body));
  return JSON.stringify(file);
}

test('canonical text: sorted keys at every level, arrays in order, no white space', () => {
  assert.equal(canonicalJson({ b: 1, a: [3, { d: 'x', c: null }], 'é': true }), '{"a":[3,{"c":null,"d":"x"}],"b":1,"é":true}');
  assert.equal(canonicalJson({ B: 1, a: 2, _: 3 }), '{"B":1,"_":3,"a":2}');
  assert.equal(canonicalJson(JSON.parse('{"__proto__":1,"a":"\\u0000"}')), '{"__proto__":1,"a":"\\u0000"}');
  assert.equal(canonicalJson([1.5, -0, 1e21, 'ไทย']), '[1.5,0,1e+21,"ไทย"]');
});

test('sha256Hex is the standard digest of the UTF-8 text', async () => {
  assert.equal(await sha256Hex('abc'), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  const thai = 'คลินิก 🐶';
  assert.equal(await sha256Hex(thai), createHash('sha256').update(Buffer.from(thai, 'utf8')).digest('hex'));
});

test('a built backup checks back to the same records, other stores empty', async () => {
  const text = await buildBackup(stores, meta);
  const file = JSON.parse(text);
  assert.equal(file.format, 'quelvane-backup');
  assert.equal(file.formatVersion, 1);
  assert.equal(file.createdAt, meta.createdAt);
  assert.equal(file.appVersion, '0.20.0');
  assert.match(file.sha256, /^[0-9a-f]{64}$/);
  assert.equal(file.sha256, await sha256Hex(canonicalJson({ stores })));

  const r = await checkBackup(text);
  assert.equal(r.ok, true, r.message);
  assert.deepEqual(r.stores, {
    ...stores, users: [], vaccines: [], appointments: [], queue: [],
    cages: [], admissions: [], orders: [], administrations: [], reminderMarks: [], fridge: [],
    products: [], lots: [], movements: [], bills: [], payments: [], heldCarts: [], dayCloses: [],
  });
  assert.equal(r.createdAt, meta.createdAt);
});

test('a re-indented or re-ordered file still checks', async () => {
  const file = JSON.parse(await buildBackup(stores, meta));
  const reordered = { sha256: file.sha256, body: { stores: Object.fromEntries(Object.entries(file.body.stores).reverse()) } };
  Object.assign(reordered, { appVersion: file.appVersion, createdAt: file.createdAt, formatVersion: 1, format: file.format });
  assert.equal((await checkBackup(JSON.stringify(reordered, null, 2))).ok, true);
  assert.equal((await checkBackup('\uFEFF' + JSON.stringify(file, null, '\t'))).ok, true);
});

test('damaged or foreign files are refused with a reason and a Thai message', async () => {
  const text = await buildBackup(stores, meta);
  const file = () => JSON.parse(text);
  const changed = file();
  changed.body.stores.owners[0].creditSatang = 0;
  const cases = [
    ['truncated', text.slice(0, text.length - 20), 'NOT_JSON'],
    ['empty', '', 'NOT_JSON'],
    ['foreign JSON', JSON.stringify({ name: 'something else' }), 'NOT_BACKUP'],
    ['array', '[]', 'NOT_BACKUP'],
    ['newer format', JSON.stringify({ ...file(), formatVersion: 2 }), 'UNSUPPORTED_VERSION'],
    ['no digest', JSON.stringify({ ...file(), sha256: undefined }), 'BAD_SHAPE'],
    ['upper-case digest', JSON.stringify({ ...file(), sha256: file().sha256.toUpperCase() }), 'BAD_SHAPE'],
    ['no body', JSON.stringify({ ...file(), body: undefined }), 'BAD_SHAPE'],
    ['changed value', JSON.stringify(changed), 'BAD_DIGEST'],
  ];
  for (const [what, input, reason] of cases) {
    const r = await checkBackup(input);
    assert.equal(r.ok, false, what);
    assert.equal(r.reason, reason, what);
    assert.equal(r.stores, undefined, what);
    assert.equal(r.message, backupMessages.th[reason].replace('{version}', '2'), what);
    assert.match(r.message, /ข้อมูลในโปรแกรมไม่ถูกเปลี่ยนแปลง/, what);
  }
});

test('a file with a correct digest but a bad record is refused as a whole', async () => {
  const text = await buildBackup(stores, meta);
  const cases = [
    ['weight as text', (f) => { f.body.stores.pets[0].weightKg = '4.5'; }, 'BAD_RECORD', { store: 'pets', index: 1, field: 'weightKg' }],
    ['missing field', (f) => { delete f.body.stores.visits[0].labs; }, 'BAD_RECORD', { store: 'visits', index: 1, field: 'labs' }],
    ['photo path', (f) => { f.body.stores.pets[0].photos = ['../../.ssh/id_rsa']; }, 'BAD_RECORD', { store: 'pets', index: 1, field: 'photos' }],
    ['impossible date', (f) => { f.body.stores.visits[0].date = '2026-02-30'; }, 'BAD_RECORD', { store: 'visits', index: 1, field: 'date' }],
    ['record not an object', (f) => { f.body.stores.owners.push('x'); }, 'BAD_RECORD', { store: 'owners', index: 2, field: '_record' }],
    ['unknown store', (f) => { f.body.stores.sales = []; }, 'UNKNOWN_STORE', { store: 'sales' }],
    ['store named __proto__', (f) => { Object.defineProperty(f.body.stores, '__proto__', { value: [], enumerable: true }); }, 'UNKNOWN_STORE', { store: '__proto__' }],
    ['store not a list', (f) => { f.body.stores.owners = {}; }, 'BAD_SHAPE', {}],
    ['stores missing', (f) => { delete f.body.stores; }, 'BAD_SHAPE', {}],
    ['duplicate id', (f) => { f.body.stores.owners.push({ ...owner, name: 'B' }); }, 'DUPLICATE_KEY', { store: 'owners', field: 'id', key: 'o1' }],
    ['duplicate H.N.', (f) => { f.body.stores.pets.push({ ...pet, id: 'p2' }); }, 'DUPLICATE_KEY', { store: 'pets', field: 'hn', key: 'HN000001' }],
  ];
  for (const [what, damage, reason, params] of cases) {
    const f = JSON.parse(text);
    damage(f);
    const r = await checkBackup(await resign(f));
    assert.equal(r.ok, false, what);
    assert.equal(r.reason, reason, what);
    for (const [k, v] of Object.entries(params)) assert.equal(r.params[k], v, `${what}: ${k}`);
    assert.equal(r.stores, undefined, what);
  }
  const bad = JSON.parse(text);
  bad.body.stores.pets[0].weightKg = '4.5';
  const r = await checkBackup(await resign(bad));
  assert.equal(r.message, 'ข้อมูลในไฟล์สำรองไม่ถูกต้อง (pets รายการที่ 1 ช่อง weightKg) ข้อมูลในโปรแกรมไม่ถูกเปลี่ยนแปลง');
  assert.equal(backupErrorText(r.reason, r.params, 'en'), r.messageEn);
});

test('checkStores takes the validators of stores added later', () => {
  const extra = { sales: (rec) => ({ ok: typeof rec.id === 'string', value: rec, errors: rec.id ? {} : { id: { key: 'idInvalid' } } }) };
  assert.equal(checkStores({ sales: [{ id: 's1' }] }, extra).ok, true);
  assert.equal(checkStores({ sales: [{ id: 's1' }, { id: 's1' }] }, extra).reason, 'DUPLICATE_KEY');
  assert.equal(checkStores({ sales: [{}] }, extra).reason, 'BAD_RECORD');
});

test('buildBackup refuses what it cannot describe', async () => {
  await assert.rejects(buildBackup([], meta), TypeError);
  await assert.rejects(buildBackup({ owners: {} }, meta), TypeError);
  await assert.rejects(buildBackup(stores, { appVersion: '1' }), TypeError);
});

test('backup file names live in the app folder below Documents', () => {
  assert.equal(BACKUP_FOLDER, 'Quelvane/backups');
  assert.equal(backupFileName('2026-12-17', '09:30'), 'Quelvane/backups/quelvane-2026-12-17-0930.qvb');
  assert.deepEqual(parseBackupFileName('Quelvane/backups/quelvane-2026-12-17-0930.qvb'), { date: '2026-12-17', time: '09:30', format: 2 });
  assert.deepEqual(parseBackupFileName('quelvane-2026-01-01-2359.json'), { date: '2026-01-01', time: '23:59', format: 1 });
  for (const name of ['quelvane-2026-02-30-0930.qvb', 'quelvane-2026-12-17-2460.json', 'other.json', 'quelvane-2026-12-17-0930.json.tmp', null]) {
    assert.equal(parseBackupFileName(name), null, String(name));
  }
  assert.throws(() => backupFileName('2026-12-17', '9:30'), RangeError);
  assert.throws(() => backupFileName('2026-02-30', '09:30'), RangeError);
});

test('the automatic backup runs on the first start of each day', () => {
  assert.equal(isFirstStartOfDay('', '2026-12-17'), true);
  assert.equal(isFirstStartOfDay(undefined, '2026-12-17'), true);
  assert.equal(isFirstStartOfDay('2026-12-16', '2026-12-17'), true);
  assert.equal(isFirstStartOfDay('2026-12-17', '2026-12-17'), false);
  // A clock that went back still gets a backup on its "new" day.
  assert.equal(isFirstStartOfDay('2026-12-18', '2026-12-17'), true);
});
