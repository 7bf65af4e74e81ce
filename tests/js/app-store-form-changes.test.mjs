// No false "changed meanwhile": the owner form sends only the fields the
// user changed, compared with the owner as the form showed it (a missing
// value and the form's default are the same), so two people editing
// different fields of one owner both keep their edits, whichever way the
// owner came into the records; an edit of the same field is still refused.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { checkOwnerForm, ownerAsShown, ownerFormTexts } from '../../frontend/app/rules/owner-form.js';
import { formChange } from '../../frontend/app/rules/form-changes.js';
import { validateOwner } from '../../frontend/app/rules/validate.js';
import { guessColumnMapping, mapRows, planImport, runImport } from '../../frontend/app/rules/importing.js';
import { pcStoreAnswerer } from '../../frontend/app/lan/pc-store.js';
import { ROLE_USERS, openTestStore } from './lib/store-fixture.mjs';

// The drug labels' languages, as the page has them.
const { cleanLang } = createRequire(import.meta.url)('../../frontend/label-i18n.js');

const TYPED = { name: 'สมใจ ดีงาม', phones: '081-234-5678', lineId: '', address: '', note: '', labelLang: 'th' };

/* The ways an owner comes into the records, each resolving to the owner's
   id: typed into the form on this PC, typed on a second PC (through its
   interface), imported from a sheet, and the sparsest record a caller may
   store (name and phones only, as an older program or a device's link
   wrote it: phones themselves add no owners). */
const SOURCES = {
  async typed(s) {
    const { change } = checkOwnerForm(null, TYPED, cleanLang);
    return (await s.commit([change])).saved[0].id;
  },
  async 'second PC'(s) {
    const answerer = pcStoreAnswerer({ handle: (request, principal) => s.handle(request, principal) });
    const PC = { kind: 'pc', device: 'PC-2' };
    const { session } = await answerer.answerStoreRequest({ op: 'store', method: 'signIn', args: [ROLE_USERS.nurse, '1234'] }, PC);
    const { change } = checkOwnerForm(null, TYPED, cleanLang);
    const answer = await answerer.answerStoreRequest({ op: 'store', method: 'commit', args: [[change]], session }, PC);
    return answer.value.saved[0].id;
  },
  async imported(s) {
    const sheet = [['ชื่อเจ้าของ', 'เบอร์โทร', 'ชื่อสัตว์', 'ชนิด'], [' สมใจ ดีงาม', '0812345678', 'ทองดี', 'สุนัข']];
    const records = mapRows(sheet.slice(1), guessColumnMapping(sheet[0]), { today: '2026-01-01' }).records;
    let n = 0;
    await runImport(s, await planImport(s, records, 'a'.repeat(64)), 'a'.repeat(64), { newId: () => `imp-${process.pid}-${++n}-${Date.now()}` });
    return (await s.query('owners', 'phones', { eq: '0812345678' }))[0].id;
  },
  async sparse(s) {
    return (await s.commit([{ op: 'put', kind: 'owners', record: { name: 'สมใจ ดีงาม ', phones: ['0812345678'] } }])).saved[0].id;
  },
};

// One tab: the owner's form opened now; edit(texts) changes what the user types; save() commits its change.
async function openForm(store, id) {
  const stored = await store.get('owners', id);
  const texts = ownerFormTexts(ownerAsShown(stored, cleanLang));
  return {
    edit(changes) { Object.assign(texts, changes); },
    save: () => store.commit([checkOwnerForm(stored, texts, cleanLang).change]).then(() => null, (err) => err.code),
  };
}

test('two tabs editing different fields of an owner both save, whichever way the owner came in', async () => {
  // [what, tab one's edit, tab two's edit, expected codes, fields after both]
  const cases = [
    ['name and note', { name: 'สมใจ ใหม่' }, { note: 'โทรก่อนมา' }, [null, null], { name: 'สมใจ ใหม่', note: 'โทรก่อนมา' }],
    ['phones and the label language', { phones: '0899999999' }, { labelLang: 'en' }, [null, null], { phones: ['0899999999'], labelLang: 'en' }],
    ['LINE id and address', { lineId: 'somjai' }, { address: 'ถนนสุขุมวิท' }, [null, null], { lineId: 'somjai', address: 'ถนนสุขุมวิท' }],
    ['the same field', { note: 'หนึ่ง' }, { note: 'สอง' }, [null, 'CONFLICT'], { note: 'หนึ่ง' }],
  ];
  for (const [source, make] of Object.entries(SOURCES)) {
    for (const [what, one, two, codes, after] of cases) {
      const s = await openTestStore();
      const nurse = s.as({ userId: ROLE_USERS.nurse });
      const id = await make(s);
      const before = await s.get('owners', id);
      const [first, second] = [await openForm(s, id), await openForm(nurse, id)];
      first.edit(one);
      second.edit(two);
      assert.deepEqual([await first.save(), await second.save()], codes, `${source}: ${what}`);
      const stored = await s.get('owners', id);
      for (const [field, value] of Object.entries(after)) assert.deepEqual(stored[field], value, `${source}: ${what}: ${field}`);
      // nothing the user did not change was written: the balance, and a name only the form would have trimmed
      assert.equal(stored.creditSatang ?? 0, before.creditSatang ?? 0, `${source}: ${what}`);
      if (!('name' in one)) assert.equal(stored.name, before.name, `${source}: ${what}: the name as stored`);
      await s.close();
    }
  }
});

test('a form saved without any edit changes no field; a form\'s default is the missing value', async () => {
  const s = await openTestStore();
  for (const [source, make] of Object.entries(SOURCES)) {
    const id = await make(s);
    const stored = await s.get('owners', id);
    const { change } = checkOwnerForm(stored, ownerFormTexts(ownerAsShown(stored, cleanLang)), cleanLang);
    assert.deepEqual([change.set, change.was], [{}, {}], source);
  }
  // the rule itself: a field is changed when it differs both from what is stored and from what was shown
  const stored = { id: 'o1', name: 'ก ', phones: ['0812345678'], rev: 1 };
  const shown = validateOwner(stored).value;
  assert.deepEqual(formChange('owners', stored, { ...shown, note: '' }, shown), { op: 'patch', kind: 'owners', id: 'o1', set: {}, was: {} });
  assert.deepEqual(formChange('owners', stored, { ...shown, note: 'x' }, shown).was, { note: null });
  await s.close();
});
