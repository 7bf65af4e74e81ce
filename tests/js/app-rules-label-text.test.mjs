import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { buildLabelText, labelInput } from '../../frontend/app/rules/label-text.js';

const QelLabelI18n = createRequire(import.meta.url)('../../frontend/label-i18n.js');

test('the Thai lines of a label and their second language through the translations', () => {
  const drug = { dose: '1', doseUnit: 'เม็ด', frequency: '2', meal: 'after', timing: { m: true, e: true }, warnings: 'ห้ามใช้กับแมว\nเก็บในตู้เย็น' };
  const core = { buildLabelText };
  const th = QelLabelI18n.build(labelInput('amox', drug), 'th', core);
  assert.equal(th.doseLine, 'รับประทานครั้งละ 1 เม็ด วันละ 2 ครั้ง');
  assert.equal(th.timingLine, 'เช้า เย็น');
  assert.equal(th.mealText, 'หลังอาหาร');
  assert.deepEqual(th.warnRows.map((r) => r.text), ['ห้ามใช้กับแมว', 'เก็บในตู้เย็น']);
  const en = QelLabelI18n.build(labelInput('amox', drug), 'en', core);
  assert.match(en.second.doseLine, /tablet/);
  assert.match(en.second.doseLine, /2 time\(s\) a day/);
  assert.equal(en.second.timingLine, 'morning · evening');
  assert.equal(en.reviewWarning, '');

  const cases = [
    ['no dose: no label', {}, {}, { ok: false }],
    ['a dose typed for the sale', {}, { customDose: 'ทาบาง ๆ วันละครั้ง' }, { ok: true, doseLine: '' }],
    ['meal said by the timing', { dose: '1', mealText: 'ก่อนนอน', timing: { b: true } }, {}, { ok: true, mealText: '' }],
    ['no meal given', { dose: '2', doseUnit: 'หยด' }, {}, { ok: true, mealText: '', doseLine: 'รับประทานครั้งละ 2 หยด' }],
  ];
  for (const [name, d, extra, expected] of cases) {
    const r = buildLabelText(labelInput('x', d, extra));
    for (const [k, v] of Object.entries(expected)) assert.equal(r[k], v, `${name}: ${k}`);
  }
});
