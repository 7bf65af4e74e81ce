import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import vm from 'node:vm';

const require = createRequire(import.meta.url);
const scriptPath = require.resolve('../../frontend/label-i18n.js');
const L = require(scriptPath);

const REVIEW_WARNING = 'คำแปลภาษานี้ยังไม่ผ่านการตรวจโดยเจ้าของภาษา';
const CODES = ['th', 'en', 'my', 'lo', 'ms', 'ru', 'km', 'zh-Hans', 'zh-Hant', 'vi', 'ko', 'ja',
  'ar', 'de', 'fr', 'es', 'hi', 'it', 'bn', 'ur'];
const REVIEWED = new Set(['th', 'en']);

// The stand-in for the page's core label builder: a fresh record per call.
function makeCore({ ok = true, mealText } = {}) {
  const calls = [];
  return {
    calls,
    buildLabelText(input) {
      calls.push(input);
      return {
        ok,
        doseLine: 'CORE-DOSE',
        timingLine: 'CORE-TIMING',
        mealText: mealText !== undefined ? mealText : String(input.mealText ?? 'หลังอาหาร'),
      };
    },
  };
}

function recordingTr(lang, calls = []) {
  return (key) => { calls.push(key); return L.lookup(key, lang); };
}

describe('publication', () => {
  test('members in their order, and the module export sets no global', () => {
    assert.deepEqual(Object.keys(L), [
      'auxiliary', 'languages', 'language', 'reviewWarning', 'frequencyPatterns', 'frequency',
      'prepareGlyphs', 'profileFingerprint', 'dictionary', 'cleanLang', 'lookup', 'build',
      'customValue', 'fontStack', 'warningText', 'inspectGlyphs',
    ]);
    assert.equal(L.auxiliary, null);
    assert.equal(L.reviewWarning, REVIEW_WARNING);
    assert.equal(globalThis.QelLabelI18n, undefined);
  });

  test('without a module object the script sets exactly one global', () => {
    const source = fs.readFileSync(scriptPath, 'utf8');
    const sandbox = vm.createContext({});
    const before = new Set(Object.getOwnPropertyNames(sandbox));
    vm.runInContext(source, sandbox, { filename: 'label-i18n.js' });
    const added = Object.getOwnPropertyNames(sandbox).filter((name) => !before.has(name));
    assert.deepEqual(added, ['QelLabelI18n']);
    assert.equal(vm.runInContext('QelLabelI18n.lookup("times", "ru")', sandbox), 'раз');
  });

  test('the script holds no ES module syntax, no BOM and LF line ends only', () => {
    const source = fs.readFileSync(scriptPath, 'utf8');
    assert.ok(!source.startsWith('\uFEFF'));
    assert.ok(!source.includes('\r'));
    assert.doesNotMatch(source, /^\s*(import|export)\s/m);
  });
});

describe('languages', () => {
  test('the twenty entries with label and direction as listed', () => {
    const expected = [
      ['th', 'ไทย', 'ltr'], ['en', 'อังกฤษ / English', 'ltr'], ['my', 'พม่า / မြန်မာ', 'ltr'],
      ['lo', 'ลาว / ລາວ', 'ltr'], ['ms', 'มาเลย์ / Bahasa Melayu', 'ltr'], ['ru', 'รัสเซีย / Русский', 'ltr'],
      ['km', 'เขมร / ខ្មែរ', 'ltr'], ['zh-Hans', 'จีนตัวย่อ / 简体中文', 'ltr'],
      ['zh-Hant', 'จีนตัวเต็ม / 繁體中文', 'ltr'], ['vi', 'เวียดนาม / Tiếng Việt', 'ltr'],
      ['ko', 'เกาหลี / 한국어', 'ltr'], ['ja', 'ญี่ปุ่น / 日本語', 'ltr'], ['ar', 'อาหรับ / العربية', 'rtl'],
      ['de', 'เยอรมัน / Deutsch', 'ltr'], ['fr', 'ฝรั่งเศส / Français', 'ltr'], ['es', 'สเปน / Español', 'ltr'],
      ['hi', 'ฮินดี / हिन्दी', 'ltr'], ['it', 'อิตาลี / Italiano', 'ltr'], ['bn', 'เบงกาลี / বাংলা', 'ltr'],
      ['ur', 'อูรดู / اردو', 'rtl'],
    ];
    assert.equal(L.languages.length, 20);
    L.languages.forEach((entry, i) => {
      assert.equal(entry.length, 2);
      assert.deepEqual([entry[0], entry[1], entry.dir], expected[i]);
    });
  });

  test('only Thai and English are marked reviewed; the others carry false', () => {
    for (const entry of L.languages) {
      assert.equal(entry.reviewed, REVIEWED.has(entry[0]), entry[0]);
    }
  });

  test('the list and its entries are immutable', () => {
    assert.ok(Object.isFrozen(L.languages));
    assert.ok(L.languages.every((entry) => Object.isFrozen(entry)));
    assert.throws(() => { 'use strict'; L.languages.push(['xx', 'x']); }, TypeError);
    assert.throws(() => { 'use strict'; L.languages[1].reviewed = false; }, TypeError);
  });

  test('language and cleanLang fall back to Thai for unknown codes or other case', () => {
    const cases = [
      ['en', 'en'], ['zh-Hant', 'zh-Hant'], ['EN', 'th'], ['zh-hans', 'th'], ['xx', 'th'],
      ['', 'th'], [undefined, 'th'], [null, 'th'], [' en', 'th'], ['__proto__', 'th'], ['toString', 'th'],
    ];
    for (const [input, code] of cases) {
      assert.equal(L.cleanLang(input), code, String(input));
      assert.equal(L.language(input)[0], code, String(input));
    }
    assert.equal(L.language('ar').dir, 'rtl');
    assert.equal(L.language('xx'), L.languages[0]);
  });
});

describe('glossary', () => {
  const THAI_ENGLISH = [
    ['takeEach', 'รับประทานครั้งละ', 'Take'],
    ['perDay', 'วันละ', 'a day'],
    ['times', 'ครั้ง', 'time(s)'],
    ['morning', 'เช้า', 'morning'],
    ['noon', 'กลางวัน', 'noon'],
    ['evening', 'เย็น', 'evening'],
    ['bedtime', 'ก่อนนอน', 'at bedtime'],
    ['before', 'ก่อนอาหาร', 'before meals'],
    ['after', 'หลังอาหาร', 'after meals'],
    ['patient', 'ชื่อผู้ป่วย', 'Patient name'],
    ['dispenseDate', 'วันที่จ่าย', 'Dispensed'],
    ['pharmacist', 'เภสัชกร', 'Pharmacist'],
    ['expiry', 'หมดอายุ', 'Expiry'],
    ['unit:เม็ด', 'เม็ด', 'tablet(s)'],
    ['unit:แคปซูล', 'แคปซูล', 'capsule(s)'],
    ['unit:ช้อนชา', 'ช้อนชา', 'teaspoon(s)'],
    ['unit:ช้อนโต๊ะ', 'ช้อนโต๊ะ', 'tablespoon(s)'],
    ['unit:ซีซี', 'ซีซี', 'mL'],
    ['unit:ซอง', 'ซอง', 'sachet(s)'],
    ['unit:หยด', 'หยด', 'drop(s)'],
    ['unit:ครั้ง', 'ครั้ง', 'time(s)'],
    ['unit:ชิ้น', 'ชิ้น', undefined],
    ['unit:แผ่น', 'แผ่น', undefined],
    ['unit:หลอด', 'หลอด', undefined],
    ['unit:ที', 'ที', undefined],
    ['meal:หลังอาหาร', 'หลังอาหาร', 'after meals'],
    ['meal:ก่อนอาหาร', 'ก่อนอาหาร', 'before meals'],
    ['meal:หลังอาหารทันที', 'หลังอาหารทันที', 'immediately after meals'],
    ['meal:ก่อนอาหาร 30 นาที', 'ก่อนอาหาร 30 นาที', '30 minutes before meals'],
    ['meal:ก่อนอาหาร 1 ชั่วโมง', 'ก่อนอาหาร 1 ชั่วโมง', '1 hour before meals'],
    ['meal:พร้อมอาหาร', 'พร้อมอาหาร', 'with food'],
    ['meal:ขณะท้องว่าง', 'ขณะท้องว่าง', 'on an empty stomach'],
    ['meal:ก่อนนอน', 'ก่อนนอน', 'at bedtime'],
    ['meal:ทานทันทีเมื่อเริ่มมีอาการ', 'ทานทันทีเมื่อเริ่มมีอาการ', 'take immediately when symptoms begin'],
    ['meal:จิบเวลามีอาการ', 'จิบเวลามีอาการ', 'sip when symptoms occur'],
  ];

  // Languages without a cell for a key; every other cell exists.
  const ABSENT = {
    'unit:ชิ้น': CODES.slice(1),
    'unit:แผ่น': CODES.slice(1),
    'unit:หลอด': CODES.slice(1),
    'unit:ที': CODES.slice(1),
    'meal:ขณะท้องว่าง': ['my'],
    'meal:ทานทันทีเมื่อเริ่มมีอาการ': ['my', 'km'],
    'meal:จิบเวลามีอาการ': ['my', 'lo', 'ru', 'km'],
  };

  test('the 35 keys in their stored order with the Thai and English cells', () => {
    assert.deepEqual(Object.keys(L.dictionary), THAI_ENGLISH.map((row) => row[0]));
    for (const [key, thai, english] of THAI_ENGLISH) {
      assert.equal(L.dictionary[key].th, thai, key);
      assert.equal(L.dictionary[key].en, english, key);
    }
  });

  test('a unit or meal key holds its Thai cell after the prefix', () => {
    for (const key of Object.keys(L.dictionary)) {
      const m = /^(unit|meal):(.*)$/.exec(key);
      if (m) assert.equal(L.dictionary[key].th, m[2]);
    }
  });

  test('every language has every key except the listed absent cells, and no cell is blank', () => {
    for (const key of Object.keys(L.dictionary)) {
      const absent = new Set(ABSENT[key] || []);
      for (const code of CODES) {
        const row = L.dictionary[key];
        if (absent.has(code)) {
          assert.ok(!Object.hasOwn(row, code), `${key} ${code} must be absent`);
        } else {
          assert.equal(typeof row[code], 'string', `${key} ${code}`);
          assert.notEqual(row[code].trim(), '', `${key} ${code}`);
          assert.equal(row[code], row[code].trim(), `${key} ${code} has outer spaces`);
        }
      }
      assert.deepEqual(Object.keys(L.dictionary[key]).filter((c) => !CODES.includes(c)), []);
    }
  });

  test('each language writes its cells in its own script', () => {
    const SCRIPT = {
      en: /\p{Script=Latin}/u, ms: /\p{Script=Latin}/u, vi: /\p{Script=Latin}/u, de: /\p{Script=Latin}/u,
      fr: /\p{Script=Latin}/u, es: /\p{Script=Latin}/u, it: /\p{Script=Latin}/u,
      my: /\p{Script=Myanmar}/u, lo: /\p{Script=Lao}/u, km: /\p{Script=Khmer}/u, ru: /\p{Script=Cyrillic}/u,
      'zh-Hans': /\p{Script=Han}/u, 'zh-Hant': /\p{Script=Han}/u, ja: /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u,
      ko: /\p{Script=Hangul}/u, ar: /\p{Script=Arabic}/u, ur: /\p{Script=Arabic}/u,
      hi: /\p{Script=Devanagari}/u, bn: /\p{Script=Bengali}/u,
    };
    for (const [code, script] of Object.entries(SCRIPT)) {
      for (const key of Object.keys(L.dictionary)) {
        const cell = L.dictionary[key][code];
        if (cell === undefined || (key === 'unit:ซีซี' && cell === 'mL')) continue;
        assert.match(cell, script, `${key} ${code}: ${cell}`);
        assert.doesNotMatch(cell, /\p{Script=Thai}/u, `${key} ${code}: ${cell}`);
      }
    }
  });

  test('the cells given with the frequency patterns and the telling examples', () => {
    const GIVEN = {
      my: ['တစ်ကြိမ်လျှင်', 'တစ်နေ့', 'ကြိမ်', 'ကြိမ်'],
      lo: ['ກິນຄັ້ງລະ', 'ມື້ລະ', 'ຄັ້ງ', 'ຄັ້ງ'],
      ms: ['Ambil', 'sehari', 'kali', 'kali'],
      ru: ['Принимать по', 'в сутки', 'раз', 'раз'],
      km: ['លេបម្តង', 'ក្នុងមួយថ្ងៃ', 'ដង', 'ដង'],
      'zh-Hans': ['每次服用', '每日', '次', '次'],
      'zh-Hant': ['每次服用', '每日', '次', '次'],
      vi: ['Mỗi lần uống', 'ngày', 'lần', 'lần'],
      ko: ['1회 복용량', '하루', '회', '회'],
      ja: ['1回量', '1日', '回', '回'],
      ar: ['الجرعة الواحدة', 'يوميًا', 'مرات', 'مرة'],
      de: ['Pro Einnahme', 'täglich', 'mal', 'Mal'],
      fr: ['À chaque prise', 'par jour', 'fois', 'fois'],
      es: ['Por toma', 'al día', 'veces', 'vez/veces'],
      hi: ['हर बार लें', 'दिन में', 'बार', 'बार'],
      it: ['Per ogni assunzione', 'al giorno', 'volte', 'volta/e'],
      bn: ['প্রতিবার নিন', 'দিনে', 'বার', 'বার'],
      ur: ['ہر بار لیں', 'دن میں', 'بار', 'بار'],
    };
    const d = L.dictionary;
    for (const [code, cells] of Object.entries(GIVEN)) {
      assert.deepEqual([d.takeEach[code], d.perDay[code], d.times[code], d['unit:ครั้ง'][code]], cells, code);
      assert.equal(d['unit:ซีซี'][code], code === 'ru' ? 'мл' : 'mL', code);
    }
    assert.equal(d['unit:ซีซี'].th, 'ซีซี');
    assert.deepEqual([d.before['zh-Hans'], d.before['zh-Hant']], ['饭前', '飯前']);
    assert.deepEqual([d.pharmacist['zh-Hans'], d.pharmacist['zh-Hant']], ['药剂师', '藥師']);
    assert.deepEqual([d['unit:เม็ด']['zh-Hans'], d['unit:เม็ด']['zh-Hant']], ['片', '錠']);
  });

  test('the glossary and its rows are immutable maps without inherited members', () => {
    assert.equal(Object.getPrototypeOf(L.dictionary), null);
    assert.ok(Object.isFrozen(L.dictionary));
    for (const key of Object.keys(L.dictionary)) {
      assert.ok(Object.isFrozen(L.dictionary[key]), key);
    }
    assert.equal(L.dictionary.toString, undefined);
    assert.throws(() => { 'use strict'; L.dictionary.times.en = 'x'; }, TypeError);
    assert.ok(Object.isFrozen(L.frequencyPatterns));
  });

  test('frequency patterns of every language', () => {
    assert.deepEqual({ ...L.frequencyPatterns }, {
      th: '{perDay} {freq} {times}', en: '{freq} {times} {perDay}', my: '{perDay} {freq} {times}',
      lo: '{perDay} {freq} {times}', ms: '{freq} {times} {perDay}', ru: '{freq} {times} {perDay}',
      km: '{perDay} {freq} {times}', 'zh-Hans': '{perDay}{freq}{times}', 'zh-Hant': '{perDay}{freq}{times}',
      vi: '{perDay} {freq} {times}', ko: '{perDay} {freq}{times}', ja: '{perDay}{freq}{times}',
      ar: '{freq} {times} {perDay}', de: '{freq}-{times} {perDay}', fr: '{freq} {times} {perDay}',
      es: '{freq} {times} {perDay}', hi: '{perDay} {freq} {times}', it: '{freq} {times} {perDay}',
      bn: '{perDay} {freq} {times}', ur: '{perDay} {freq} {times}',
    });
  });
});

describe('lookup', () => {
  test('translations, Thai stand-ins and missing records', () => {
    const missing = [];
    const cases = [
      // [key, lang, fallback, result, record appended]
      ['times', 'ru', undefined, 'раз', null],
      ['times', 'th', undefined, 'ครั้ง', null],
      ['unit:ชิ้น', 'en', undefined, 'ชิ้น', { key: 'unit:ชิ้น', lang: 'en', text: 'ชิ้น', reason: 'unreviewed' }],
      ['unit:ชิ้น', 'en', undefined, 'ชิ้น', null],
      ['unit:ชิ้น', 'de', undefined, 'ชิ้น', { key: 'unit:ชิ้น', lang: 'de', text: 'ชิ้น', reason: 'unreviewed' }],
      ['meal:ทุก 8 ชม.', 'en', 'ทุก 8 ชม.', 'ทุก 8 ชม.', { key: 'meal:ทุก 8 ชม.', lang: 'en', text: 'ทุก 8 ชม.', reason: 'unknown' }],
      ['nosuchkey', 'en', undefined, 'nosuchkey', { key: 'nosuchkey', lang: 'en', text: 'nosuchkey', reason: 'unknown' }],
      ['nosuchkey', 'th', undefined, 'nosuchkey', null],
      ['expiry', 'xx', undefined, 'หมดอายุ', null],
      ['expiry', 'EN', undefined, 'หมดอายุ', null],
      ['toString', 'en', undefined, 'toString', { key: 'toString', lang: 'en', text: 'toString', reason: 'unknown' }],
      ['meal:จิบเวลามีอาการ', 'ru', undefined, 'จิบเวลามีอาการ', { key: 'meal:จิบเวลามีอาการ', lang: 'ru', text: 'จิบเวลามีอาการ', reason: 'unreviewed' }],
    ];
    for (const [key, lang, fallback, result, record] of cases) {
      const before = missing.length;
      assert.equal(L.lookup(key, lang, missing, undefined, fallback), result, `${key} ${lang}`);
      if (record) assert.deepEqual(missing.slice(before), [record], `${key} ${lang}`);
      else assert.equal(missing.length, before, `${key} ${lang}`);
    }
  });

  test('without a list nothing is recorded and nothing fails', () => {
    assert.equal(L.lookup('unit:ชิ้น', 'en'), 'ชิ้น');
    assert.equal(L.lookup('unit:ชิ้น', 'en', 'not a list'), 'ชิ้น');
  });

  test('a caller table replaces the glossary: blank cells count as absent, cells are not trimmed', () => {
    const table = {
      a: { th: 'ไทย-a', en: '  spaced  ' },
      b: { th: 'ไทย-b', en: ' \n ' },
      c: { th: '', en: '' },
      d: { en: 42 },
    };
    const missing = [];
    assert.equal(L.lookup('a', 'en', missing, table), '  spaced  ');
    assert.equal(L.lookup('b', 'en', missing, table), 'ไทย-b');
    assert.equal(L.lookup('c', 'en', missing, table, 'fallback'), 'fallback');
    assert.equal(L.lookup('c', 'en', missing, table), 'c');
    assert.equal(L.lookup('d', 'en', missing, table), 'd');
    assert.equal(L.lookup('times', 'en', missing, table), 'times');
    assert.deepEqual(missing.map((m) => [m.key, m.text, m.reason]), [
      ['b', 'ไทย-b', 'unreviewed'], ['c', 'fallback', 'unreviewed'], ['d', 'd', 'unreviewed'],
      ['times', 'times', 'unknown'],
    ]);
  });

  test('a table row inherited through the prototype chain is not a row', () => {
    const table = Object.create({ x: { th: 'ก', en: 'inherited' } });
    assert.equal(L.lookup('x', 'en', [], table), 'x');
  });
});

describe('frequency', () => {
  test('phrases of the listed counts and languages', () => {
    const cases = [
      ['ru', 1, '1 раз в сутки'], ['ru', 2, '2 раза в сутки'], ['ru', 5, '5 раз в сутки'],
      ['ru', 12, '12 раз в сутки'], ['ru', 22, '22 раза в сутки'], ['ru', 1.5, '1.5 раза в сутки'],
      ['ru', 3, '3 раза в сутки'], ['ru', 14, '14 раз в сутки'], ['ru', 104, '104 раза в сутки'],
      ['ru', 112, '112 раз в сутки'], ['ru', -2, '-2 раз в сутки'], ['ru', '2-3', '2-3 раз в сутки'],
      ['ru', '1,5', '1,5 раз в сутки'], ['ru', ' 2 ', ' 2  раза в сутки'], ['ru', '0', '0 раз в сутки'],
      ['es', 1, '1 vez al día'], ['es', 3, '3 veces al día'], ['es', '1', '1 vez al día'],
      ['it', 1, '1 volta al giorno'], ['it', 2, '2 volte al giorno'],
      ['ar', 1, '1 مرة يوميًا'], ['ar', 2, '2 مرات يوميًا'],
      ['de', 3, '3-mal täglich'], ['ja', 3, '1日3回'], ['ko', 3, '하루 3회'], ['en', 1, '1 time(s) a day'],
      ['zh-Hans', 2, '每日2次'], ['th', 3, 'วันละ 3 ครั้ง'], ['vi', 2, 'ngày 2 lần'],
    ];
    for (const [lang, freq, phrase] of cases) {
      assert.equal(L.frequency(freq, lang, recordingTr(lang)), phrase, `${lang} ${freq}`);
    }
  });

  test('no count gives the empty text without calling the translate step', () => {
    for (const freq of [undefined, null, '', 0]) {
      const calls = [];
      assert.equal(L.frequency(freq, 'en', recordingTr('en', calls)), '');
      assert.deepEqual(calls, []);
    }
  });

  test('the translate step is asked for times, then perDay', () => {
    const calls = [];
    L.frequency(2, 'ja', recordingTr('ja', calls));
    assert.deepEqual(calls, ['times', 'perDay']);
  });

  test('a word that is not the glossary word is never changed by the count rules', () => {
    const clinicWord = (key) => (key === 'times' ? 'р.' : L.lookup(key, 'ru'));
    assert.equal(L.frequency(2, 'ru', clinicWord), '2 р. в сутки');
    const spanishOther = (key) => (key === 'times' ? 'tomas' : L.lookup(key, 'es'));
    assert.equal(L.frequency(1, 'es', spanishOther), '1 tomas al día');
  });

  test('an unknown code takes the Thai pattern; placeholders in the count stay as typed', () => {
    assert.equal(L.frequency(3, 'xx', (k) => k), 'perDay 3 times');
    assert.equal(L.frequency('{times}$&', 'en', recordingTr('en')), '{times}$& time(s) a day');
  });
});

describe('customValue', () => {
  const custom = {
    D1: {
      en: {
        times: '  doses  ',
        expiry: 'x'.repeat(160),
        pharmacist: 'y'.repeat(161),
        noon: 'mid\tday',
        evening: 'eve\u007F',
        morning: ' \n ',
        bedtime: 42,
        notAKey: 'anything',
      },
      th: { times: 'ครั้ง!' },
      ru: ['not', 'a', 'record'],
    },
    D2: [],
    7: { en: { times: 'by number' } },
  };
  const cases = [
    // [custom, drugId, lang, key, result]
    [custom, 'D1', 'en', 'times', 'doses'],
    [custom, 'D1', 'en', 'expiry', 'x'.repeat(160)],
    [custom, 'D1', 'en', 'pharmacist', ''],
    [custom, 'D1', 'en', 'noon', ''],
    [custom, 'D1', 'en', 'evening', ''],
    [custom, 'D1', 'en', 'morning', ''],
    [custom, 'D1', 'en', 'bedtime', ''],
    [custom, 'D1', 'en', 'notAKey', ''],
    [custom, 'D1', 'th', 'times', ''],
    [custom, 'D1', 'EN', 'times', ''],
    [custom, 'D1', 'ru', 'times', ''],
    [custom, 'D2', 'en', 'times', ''],
    [custom, 7, 'en', 'times', 'by number'],
    [custom, '', 'en', 'times', ''],
    [custom, undefined, 'en', 'times', ''],
    [custom, 'toString', 'en', 'times', ''],
    [null, 'D1', 'en', 'times', ''],
    [[custom.D1], '0', 'en', 'times', ''],
    [Object.create(custom), 'D1', 'en', 'times', ''],
  ];
  test('usable clinic texts are returned trimmed; everything else gives the empty text', () => {
    for (const [table, drugId, lang, key, result] of cases) {
      assert.equal(L.customValue(table, drugId, lang, key), result, `${String(drugId)} ${lang} ${key}`);
    }
  });
});

describe('build', () => {
  const englishInput = {
    dose: 1, doseUnit: 'เม็ด', freq: 2, meal: 'after', timing: { m: true, n: false, e: 1, b: 0 },
  };

  test('automatic dose lines in English and Russian', () => {
    for (const [lang, dose, timing] of [
      ['en', 'Take 1 tablet(s) 2 time(s) a day after meals', 'morning · evening'],
      ['ru', 'Принимать по 1 табл. 2 раза в сутки после еды', 'утром · вечером'],
    ]) {
      const r = L.build(englishInput, lang, makeCore({ mealText: '' }));
      assert.deepEqual(r.second, { doseLine: dose, timingLine: timing, mealText: '' }, lang);
      assert.deepEqual(r.missing, []);
      assert.deepEqual(r.customUsed, []);
      assert.equal(r.doseLine, 'CORE-DOSE');
      assert.equal(r.timingLine, 'CORE-TIMING');
      assert.equal(r.lang2, lang);
      assert.equal(r.dir, 'ltr');
      assert.deepEqual(r.headings, {});
      assert.equal(r.indicationSecond, '');
    }
  });

  test('the review warning is empty for the reviewed languages and present for all others', () => {
    for (const code of CODES) {
      const r = L.build(englishInput, code, makeCore());
      assert.equal(r.reviewWarning, REVIEWED.has(code) ? '' : REVIEW_WARNING, code);
      assert.equal(r.dir, code === 'ar' || code === 'ur' ? 'rtl' : 'ltr', code);
    }
    assert.equal(L.build({}, 'EN', makeCore()).lang2, 'th');
  });

  test('the meal phrase: a meal text, the choice "before", or after meals', () => {
    const cases = [
      [{ meal: 'before' }, 'Take 1 tablet(s) 2 time(s) a day before meals'],
      [{ meal: 'Before' }, 'Take 1 tablet(s) 2 time(s) a day after meals'],
      [{ mealText: 'ก่อนอาหาร 30 นาที', meal: 'after' }, 'Take 1 tablet(s) 2 time(s) a day 30 minutes before meals'],
      [{ mealText: '   ', meal: 'before' }, 'Take 1 tablet(s) 2 time(s) a day before meals'],
    ];
    for (const [extra, line] of cases) {
      const r = L.build({ dose: 1, doseUnit: 'เม็ด', freq: 2, ...extra }, 'en', makeCore());
      assert.equal(r.second.doseLine, line);
      assert.deepEqual(r.missing, []);
    }
  });

  test('a phrase without translation prints the Thai text and is listed, in translate order', () => {
    const r = L.build({ dose: 2, doseUnit: 'ชิ้น', freq: 3, mealText: 'หลังอาหารเช้า', timing: { b: true } },
      'en', makeCore());
    assert.equal(r.second.doseLine, 'Take 2 ชิ้น 3 time(s) a day หลังอาหารเช้า');
    assert.equal(r.second.timingLine, 'at bedtime');
    assert.deepEqual(r.missing, [
      { key: 'unit:ชิ้น', lang: 'en', text: 'ชิ้น', reason: 'unreviewed' },
      { key: 'meal:หลังอาหารเช้า', lang: 'en', text: 'หลังอาหารเช้า', reason: 'unknown' },
    ]);
    assert.equal(L.warningText(r.missing), 'คำแปลยังไม่ครบ ใช้ภาษาไทยแทน: ชิ้น · หลังอาหารเช้า');

    const only = L.build({ dose: 1, doseUnit: 'ชิ้น', freq: 2 }, 'en', makeCore());
    assert.equal(L.warningText(only.missing), 'คำแปลยังไม่ครบ ใช้ภาษาไทยแทน: ชิ้น');
  });

  test('the missing list fills in the order of the translate steps, then headings', () => {
    const thaiOnly = Object.fromEntries(Object.keys(L.dictionary).map((k) => [k, { th: L.dictionary[k].th }]));
    const input = {
      dose: 1, doseUnit: 'เม็ด', freq: 2, mealText: 'พร้อมอาหาร', timing: { e: true, m: true },
    };
    const r = L.build(input, 'ja', makeCore(), thaiOnly);
    assert.deepEqual(r.missing.map((m) => m.key), [
      'takeEach', 'unit:เม็ด', 'times', 'perDay', 'meal:พร้อมอาหาร', 'morning', 'evening',
    ]);
    assert.equal(r.second.doseLine, 'รับประทานครั้งละ 1 เม็ด วันละ2ครั้ง พร้อมอาหาร');
    assert.equal(r.heading('expiry'), 'หมดอายุ');
    assert.equal(r.missing.at(-1).key, 'expiry');
  });

  test('an empty dose unit adds no unit part and no record', () => {
    const r = L.build({ dose: '5', doseUnit: '  ', freq: 1 }, 'es', makeCore());
    assert.equal(r.second.doseLine, 'Por toma 5 1 vez al día después de las comidas');
    assert.deepEqual(r.missing, []);
  });

  test('saved instructions, custom dose and timing text are kept as typed', () => {
    const saved = L.build({ doseText: ' ครั้งละครึ่งเม็ด ', freq: ' 3 ', mealText: 'หลังอาหาร' }, 'en',
      makeCore({ mealText: 'หลังอาหาร' }));
    assert.equal(saved.doseLine, ' ครั้งละครึ่งเม็ด  วันละ 3 ครั้ง');
    assert.equal(saved.second.doseLine, '3 time(s) a day');
    assert.equal(saved.second.mealText, 'after meals');

    const savedNoFreq = L.build({ doseText: 'ตามแพทย์สั่ง', freq: '  ' }, 'en', makeCore());
    assert.equal(savedNoFreq.doseLine, 'ตามแพทย์สั่ง');
    assert.equal(savedNoFreq.second.doseLine, '');

    const custom = L.build({ customDose: '  หยอดตา 1 หยด  ', doseText: 'ignored', freq: 2, mealText: 'หลังอาหาร' },
      'en', makeCore());
    assert.equal(custom.doseLine, '  หยอดตา 1 หยด  ');
    assert.equal(custom.second.doseLine, '');
    assert.equal(custom.second.mealText, 'after meals');

    const timed = L.build({ ...englishInput, timeText: 'ทุก 8 ชั่วโมง' }, 'en', makeCore());
    assert.equal(timed.timingLine, 'ทุก 8 ชั่วโมง');
    assert.equal(timed.second.timingLine, '');
  });

  test('no second meal line when the core dropped the meal as a repeat', () => {
    const r = L.build({ doseText: 'ครั้งละ 1 เม็ด หลังอาหาร', mealText: 'หลังอาหาร' }, 'en', makeCore({ mealText: '' }));
    assert.equal(r.second.mealText, '');
  });

  test('free texts are copied unchanged and advice and warnings split into rows', () => {
    const input = {
      indication: ' ลดไข้ ', advice: '  ดื่มน้ำมาก ๆ\r\n\r\n   \nห้ามขับรถ\r', warn: 'ระวัง\n\nแพ้ยา',
    };
    const r = L.build(input, 'en', makeCore());
    assert.equal(r.indication, ' ลดไข้ ');
    assert.equal(r.adviceLine, input.advice);
    assert.equal(r.warn, input.warn);
    assert.deepEqual(r.adviceRows, [
      { text: '  ดื่มน้ำมาก ๆ', id: '', second: '' }, { text: 'ห้ามขับรถ\r', id: '', second: '' },
    ]);
    assert.deepEqual(r.warnRows.map((row) => row.text), ['ระวัง', 'แพ้ยา']);
    const empty = L.build(undefined, 'en', makeCore());
    assert.deepEqual([empty.indication, empty.adviceLine, empty.warn, empty.adviceRows, empty.warnRows],
      ['', '', '', [], []]);
  });

  test('a Thai label has no second-language lines; headings are Thai alone', () => {
    const r = L.build(englishInput, 'th', makeCore());
    assert.deepEqual(r.second, { doseLine: '', timingLine: '', mealText: '' });
    assert.deepEqual(r.missing, []);
    assert.equal(r.heading('expiry'), 'หมดอายุ');
    assert.equal(r.heading('unit:ชิ้น'), 'ชิ้น');
    assert.deepEqual(r.missing, []);
    assert.equal(r.reviewWarning, '');
  });

  test('headings in a second language, and misses recorded after build returned', () => {
    const r = L.build(englishInput, 'en', makeCore());
    assert.equal(r.heading('expiry'), 'หมดอายุ / Expiry');
    assert.equal(r.heading('pharmacist'), 'เภสัชกร / Pharmacist');
    assert.deepEqual(r.missing, []);
    assert.equal(r.heading('unit:ชิ้น'), 'ชิ้น');
    assert.equal(r.heading('unit:ชิ้น'), 'ชิ้น');
    assert.deepEqual(r.missing, [{ key: 'unit:ชิ้น', lang: 'en', text: 'ชิ้น', reason: 'unreviewed' }]);
    assert.equal(r.heading('noSuchCaption'), 'noSuchCaption');
    assert.equal(r.missing.at(-1).reason, 'unknown');
  });

  test('ok false empties the lines, custom texts included, and headings still work', () => {
    const r = L.build({ ...englishInput, customDose: 'x', timeText: 'y', mealText: 'หลังอาหาร' }, 'en',
      makeCore({ ok: false }));
    assert.deepEqual([r.doseLine, r.timingLine, r.mealText], ['', '', '']);
    assert.deepEqual(r.second, { doseLine: '', timingLine: '', mealText: '' });
    assert.deepEqual(r.missing, []);
    assert.equal(r.heading('expiry'), 'หมดอายุ / Expiry');
  });

  test('clinic translations are used trimmed and recorded once per key', () => {
    const customByDrug = {
      AMX: {
        en: { times: ' dose(s) ', 'unit:ชิ้น': 'piece(s)', after: 'after food', expiry: '\t' },
        th: { takeEach: 'กิน' },
      },
    };
    const input = { drugId: 'AMX', dose: 1, doseUnit: 'ชิ้น', freq: 2, doseText: '', timing: {} };
    const r = L.build(input, 'en', makeCore(), undefined, customByDrug);
    assert.equal(r.second.doseLine, 'Take 1 piece(s) 2 dose(s) a day after food');
    assert.equal(r.heading('expiry'), 'หมดอายุ / Expiry');
    L.frequency(3, 'en', (key) => key); // a call outside the record adds nothing to it
    r.heading('unit:ชิ้น');
    assert.deepEqual(r.customUsed, [
      { key: 'unit:ชิ้น', lang: 'en', drugId: 'AMX', text: 'ชิ้น', translation: 'piece(s)' },
      { key: 'times', lang: 'en', drugId: 'AMX', text: 'ครั้ง', translation: 'dose(s)' },
      { key: 'after', lang: 'en', drugId: 'AMX', text: 'หลังอาหาร', translation: 'after food' },
    ]);
    assert.deepEqual(r.missing, []);

    const thai = L.build(input, 'th', makeCore(), undefined, customByDrug);
    assert.deepEqual(thai.customUsed, []);
    assert.equal(thai.heading('takeEach'), 'รับประทานครั้งละ');
  });

  test('a clinic translation of the Russian times word is used whatever the count', () => {
    const customByDrug = { D: { ru: { times: 'р.' } } };
    for (const freq of [1, 2, 5]) {
      const r = L.build({ drugId: 'D', dose: 1, doseUnit: 'เม็ด', freq }, 'ru', makeCore(), undefined, customByDrug);
      assert.equal(r.second.doseLine, `Принимать по 1 табл. ${freq} р. в сутки после еды`);
    }
  });

  test('build hands the input to the core and needs a core with buildLabelText', () => {
    const core = makeCore();
    const input = { dose: 1 };
    L.build(input, 'en', core);
    assert.equal(core.calls[0], input);
    assert.throws(() => L.build(input, 'en', {}), TypeError);
    assert.throws(() => L.build(input, 'en', undefined), TypeError);
  });
});

describe('font list and warning line', () => {
  const FALLBACKS = '"Sarabun","Noto Sans Thai","Myanmar Text","Leelawadee UI","Nirmala UI","Segoe UI",'
    + '"Khmer UI","DaunPenh","Microsoft YaHei","Microsoft JhengHei","Malgun Gothic","Yu Gothic","Meiryo",'
    + '"Urdu Typesetting","Tahoma","Arial","Segoe UI Historic",sans-serif';

  test('fontStack takes a safe preferred family first and drops later repeats', () => {
    const cases = [
      [undefined, FALLBACKS],
      ['TH Sarabun New', '"TH Sarabun New",' + FALLBACKS],
      ['Tahoma', '"Tahoma",' + FALLBACKS.replace('"Tahoma",', '')],
      ['tahoma', '"tahoma",' + FALLBACKS],
      ['Sarabun', FALLBACKS],
      ['Noto_Sans-2', '"Noto_Sans-2",' + FALLBACKS],
      ['ไทยสารบรรณ', '"ไทยสารบรรณ",' + FALLBACKS],
      ['x'.repeat(60), `"${'x'.repeat(60)}",` + FALLBACKS],
      ['x'.repeat(61), FALLBACKS],
      ['ก'.repeat(60), `"${'ก'.repeat(60)}",` + FALLBACKS],
      ['Font;color:red', FALLBACKS],
      ['A"B', FALLBACKS],
      ['A,B', FALLBACKS],
      ['<b>', FALLBACKS],
      ['ฟอนต์', FALLBACKS],
      ['', FALLBACKS],
      ['Tab\tName', FALLBACKS],
      [42, FALLBACKS],
    ];
    for (const [preferred, stack] of cases) {
      assert.equal(L.fontStack(preferred), stack, String(preferred));
      assert.ok(L.fontStack(preferred).endsWith(',sans-serif'));
    }
  });

  test('warningText joins the printed texts, duplicates included', () => {
    assert.equal(L.warningText([]), '');
    assert.equal(L.warningText(undefined), '');
    assert.equal(L.warningText([{ text: 'ชิ้น' }, { text: 'แผ่น' }, { text: 'ชิ้น' }]),
      'คำแปลยังไม่ครบ ใช้ภาษาไทยแทน: ชิ้น · แผ่น · ชิ้น');
  });
});

describe('glyph probe outside a page', () => {
  test('preparing without a document resolves to false and checking cannot check', async () => {
    assert.equal(await L.prepareGlyphs('ก', undefined), false);
    assert.equal(await L.prepareGlyphs('ก', {}), false);
    assert.deepEqual(L.inspectGlyphs('ก', L.fontStack(), {}), { ok: false, missing: [], reason: 'unable-to-check' });
    assert.deepEqual(L.inspectGlyphs('ก', L.fontStack(), undefined), { ok: false, missing: [], reason: 'unable-to-check' });
  });
});

describe('profileFingerprint', () => {
  // Independent reference over the UTF-16 code units with BigInt arithmetic.
  function reference(value) {
    const json = JSON.stringify(value);
    const M = 0x100000000n;
    let fnv = 0x811C9DC5n;
    let djb = 5381n;
    for (let i = 0; i < json.length; i++) {
      const unit = BigInt(json.charCodeAt(i));
      fnv = ((fnv ^ unit) * 16777619n) % M;
      djb = ((djb * 33n) % M) ^ unit;
    }
    return `${json.length}:${fnv.toString(16)}:${djb.toString(16)}`;
  }

  test('the given examples and the reference over varied profiles', () => {
    assert.equal(L.profileFingerprint({}), '2:5465b825:5971e3');
    assert.equal(L.profileFingerprint('ก'), '3:7a1a380a:b867504');
    const profiles = [
      { a: 1, b: [1, 2, 'x'] }, [], 'ข้อความภาษาไทย', { nested: { n: null, t: true } }, 0, '\uD83D\uDE00', 'a'.repeat(1000),
    ];
    for (const p of profiles) assert.equal(L.profileFingerprint(p), reference(p), JSON.stringify(p));
  });

  test('ASCII text gives the standard FNV-1a 32-bit value of its bytes', () => {
    // Well-known FNV-1a 32 values: "a" -> e40c292c, "foobar" -> bf9cf968.
    const fnvOf = (fp) => fp.split(':')[1];
    assert.equal(L.profileFingerprint('foobar').split(':')[0], '8');
    const bytesFnv = (s) => {
      let h = 0x811C9DC5n;
      for (const b of Buffer.from(s, 'ascii')) h = ((h ^ BigInt(b)) * 16777619n) % 0x100000000n;
      return h.toString(16);
    };
    assert.equal(bytesFnv('a'), 'e40c292c');
    assert.equal(bytesFnv('foobar'), 'bf9cf968');
    assert.equal(fnvOf(L.profileFingerprint({ x: 'foobar' })), bytesFnv('{"x":"foobar"}'));
  });

  test('member order matters, equal JSON texts agree, Thai counts code units', () => {
    assert.notEqual(L.profileFingerprint({ a: 1, b: 2 }), L.profileFingerprint({ b: 2, a: 1 }));
    assert.equal(L.profileFingerprint({ a: 1, f: undefined }), L.profileFingerprint({ a: 1 }));
    assert.equal(L.profileFingerprint('ไทย').split(':')[0], '5');
  });

  test('a value without JSON text or with a cycle fails', () => {
    const cyclic = {};
    cyclic.self = cyclic;
    assert.throws(() => L.profileFingerprint(undefined), TypeError);
    assert.throws(() => L.profileFingerprint(() => 1), TypeError);
    assert.throws(() => L.profileFingerprint(cyclic), TypeError);
    assert.throws(() => L.profileFingerprint({ n: 1n }), TypeError);
  });
});
