// QelImport.readWorkbook in headless Chromium: the spreadsheet library runs
// only in a worker with a time limit, and the page gets plain rows back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import crypto from 'node:crypto';
import { builtFrontend, launchBrowser, serveDir } from './lib/harness.mjs';
import { isFaviconNoise, openRecordedPage, variantOf } from './lib/frontend-under-test.mjs';

const XLSX = createRequire(import.meta.url)('xlsx');

let browser;
let distDir;
const cleanups = [];

before(async () => {
  distDir = await builtFrontend();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const fn of cleanups.reverse()) await fn();
});

// Serves `dir` and opens its page; returns the recorded page and the origin.
async function openPageOf(dir) {
  const server = await serveDir(dir);
  cleanups.push(server.close);
  const rec = await openRecordedPage(browser.context);
  cleanups.push(() => rec.page.close());
  await rec.page.goto(`${server.origin}/index.html`, { waitUntil: 'load' });
  return { ...rec, origin: server.origin };
}

function makeWorkbook(sheets, bookType = 'xlsx') {
  const wb = XLSX.utils.book_new();
  for (const [name, rows] of sheets) XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(rows), name);
  return XLSX.write(wb, { type: 'buffer', bookType });
}

// Runs readWorkbook in the page on `bytes`, handed over as `kind`; resolves to
// { sheets } or { error: { code, message } } and tells whether the page's
// prototypes were touched.
function readInPage(page, bytes, { kind = 'uint8array', timeLimitMs } = {}) {
  return page.evaluate(async ({ data, kind, timeLimitMs }) => {
    const u8 = new Uint8Array(data);
    let input;
    if (kind === 'arraybuffer') input = u8.buffer;
    else if (kind === 'blob') input = new Blob([u8]);
    else if (kind === 'view-with-offset') {
      const padded = new Uint8Array(u8.length + 16);
      padded.set(u8, 7);
      input = padded.subarray(7, 7 + u8.length);
    } else if (kind === 'text') input = 'not bytes';
    else input = u8;
    const options = timeLimitMs === undefined ? undefined : { timeLimitMs };
    const probe = {};
    let outcome;
    try {
      outcome = { sheets: await window.QelImport.readWorkbook(input, options) };
    } catch (e) {
      outcome = { error: { code: e.code, message: e.message, isError: e instanceof Error } };
    }
    outcome.pagePolluted = Object.keys(Object.prototype).length > 0 || 'polluted' in probe ||
      Object.keys(Array.prototype).length > 0 || typeof window.XLSX !== 'undefined';
    outcome.inputStillReadable = kind === 'uint8array' ? input.byteLength === data.length : null;
    return outcome;
  }, { data: [...bytes], kind, timeLimitMs });
}

test('a workbook made with the library reads back as plain rows per sheet, whatever form the bytes come in', async () => {
  const { page, consoleErrors, pageErrors, origin } = await openPageOf(distDir);
  assert.equal(await page.evaluate(() => window.QelImport.libraryUrl()), `${origin}/vendor/import/xlsx.js`);

  const bytes = makeWorkbook([
    ['ลูกค้า', [['ชื่อ', 'อายุ', 'ทำหมัน', 'หมายเหตุ'], ['ถุงทอง', 3, true], ['มะลิ', 1.5, false, 'แพ้ยา']]],
    ['Stock', [['id', 'qty'], [], ['M001', 200]]],
  ]);
  const expected = [
    { name: 'ลูกค้า', rows: [['ชื่อ', 'อายุ', 'ทำหมัน', 'หมายเหตุ'], ['ถุงทอง', 3, true, null], ['มะลิ', 1.5, false, 'แพ้ยา']] },
    { name: 'Stock', rows: [['id', 'qty'], [null, null], ['M001', 200]] },
  ];
  for (const kind of ['uint8array', 'arraybuffer', 'blob', 'view-with-offset']) {
    const out = await readInPage(page, bytes, { kind });
    assert.deepEqual(out.sheets, expected, kind);
    assert.equal(out.pagePolluted, false, kind);
  }
  const kept = await readInPage(page, bytes);
  assert.equal(kept.inputStillReadable, true, "the caller's bytes are copied, not handed away");

  // other workbook formats the library knows read the same way
  const xls = await readInPage(page, makeWorkbook([['S', [['a', 1, true]]]], 'biff8'));
  assert.deepEqual(xls.sheets, [{ name: 'S', rows: [['a', 1, true]] }]);

  assert.deepEqual(consoleErrors.filter((e) => !isFaviconNoise(e)), []);
  assert.deepEqual(pageErrors, []);
});

// A workbook whose first sheet declares `ref` as its range, whatever cells it holds.
function withDeclaredRange(bytes, ref) {
  const zip = XLSX.CFB.read(bytes, { type: 'buffer' });
  const entry = XLSX.CFB.find(zip, '/xl/worksheets/sheet1.xml');
  const xml = Buffer.from(entry.content).toString('utf8');
  assert.match(xml, /<dimension ref="[^"]*"\/>/);
  entry.content = Buffer.from(xml.replace(/<dimension ref="[^"]*"\/>/, `<dimension ref="${ref}"/>`), 'utf8');
  return XLSX.CFB.write(zip, { type: 'buffer', fileType: 'zip' });
}

test('a sheet that declares a larger range than its cells reads back only up to its last cell', async () => {
  const { page } = await openPageOf(distDir);
  const cells = [['รหัส', 'ราคา'], [], ['M001', 30, null, 'x']];
  const cases = [
    // declared range -> rows expected
    ['A1:XFD1048576', [['รหัส', 'ราคา', null, null], [null, null, null, null], ['M001', 30, null, 'x']]],
    ['A1:Z500', [['รหัส', 'ราคา', null, null], [null, null, null, null], ['M001', 30, null, 'x']]],
    // a range smaller than the cells keeps the library's reading of it
    ['A1:B1', [['รหัส', 'ราคา']]],
  ];
  for (const [ref, rows] of cases) {
    const bytes = withDeclaredRange(makeWorkbook([['S', cells]]), ref);
    const out = await readInPage(page, bytes);
    assert.deepEqual(out.sheets, [{ name: 'S', rows }], ref);
  }
});

test('a UTF-8 text file reads as UTF-8, so Thai text is not garbled', async () => {
  const { page } = await openPageOf(distDir);
  const cases = [
    ['name,qty\nยาถ่ายพยาธิ,2\n', [['name', 'qty'], ['ยาถ่ายพยาธิ', 2]]],
    ['\ufeffชื่อ,ราคา\nวัคซีน,350\n', [['ชื่อ', 'ราคา'], ['วัคซีน', 350]]],
    // cells stay as typed: a Thai day/month date, a phone's leading 0, a grouped number
    ['ชื่อ,วันเกิด,โทร,ยอด,น้ำหนัก\nถุงทอง,01/02/2565,0812345678,"1,200",-1.5\n',
      [['ชื่อ', 'วันเกิด', 'โทร', 'ยอด', 'น้ำหนัก'], ['ถุงทอง', '01/02/2565', '0812345678', '1,200', -1.5]]],
  ];
  for (const [text, rows] of cases) {
    const out = await readInPage(page, Buffer.from(text, 'utf8'));
    assert.deepEqual(out.sheets[0].rows, rows, text);
  }
});

test('bad input and damaged files are refused with a clear error; the page stays untouched', async () => {
  const { page, pageErrors } = await openPageOf(distDir);
  const good = makeWorkbook([['S', [['a', 1]]]]);
  const flipped = Buffer.from(good);
  for (let i = 100; i < flipped.length - 100; i++) flipped[i] ^= 0x5a;
  const cases = [
    ['truncated workbook', good.subarray(0, good.length >> 1), {}, 'IMPORT_UNREADABLE'],
    ['workbook with damaged bytes', flipped, {}, 'IMPORT_UNREADABLE'],
    ['zip header then garbage', Buffer.concat([Buffer.from('PK\x03\x04', 'latin1'), crypto.randomBytes(400)]), {}, 'IMPORT_UNREADABLE'],
    ['old-format header then garbage', Buffer.concat([Buffer.from('d0cf11e0a1b11ae1', 'hex'), crypto.randomBytes(600)]), {}, 'IMPORT_UNREADABLE'],
    ['not bytes at all', good, { kind: 'text' }, 'IMPORT_BAD_INPUT'],
    ['time limit of zero', good, { timeLimitMs: 0 }, 'IMPORT_BAD_INPUT'],
    ['time limit not a number', good, { timeLimitMs: 'soon' }, 'IMPORT_BAD_INPUT'],
  ];
  for (const [label, bytes, opts, code] of cases) {
    const out = await readInPage(page, bytes, opts);
    assert.equal(out.sheets, undefined, label);
    assert.equal(out.error.code, code, label);
    assert.equal(out.error.isError, true, label);
    assert.match(out.error.message, /[\u0E00-\u0E7F]/, `${label}: a Thai message for the user`);
    assert.equal(out.pagePolluted, false, label);
  }
  // Bytes of no known format: the library may take them for text. Either
  // way the answer is plain rows or a clear refusal, never anything else.
  const noise = await readInPage(page, crypto.randomBytes(3000));
  if (noise.error) assert.equal(noise.error.code, 'IMPORT_UNREADABLE');
  else {
    for (const sheet of noise.sheets) {
      assert.equal(typeof sheet.name, 'string');
      for (const row of sheet.rows) {
        for (const cell of row) assert.ok(cell === null || ['string', 'number', 'boolean'].includes(typeof cell));
      }
    }
  }
  assert.equal(noise.pagePolluted, false);
  assert.deepEqual(pageErrors, []);
});

test('a library that never answers is stopped at the time limit, and its worker is ended', { timeout: 60000 }, async () => {
  const spinning = variantOf(distDir, { 'vendor/import/xlsx.js': 'for (;;) {}\n' });
  cleanups.push(spinning.remove);
  const { page, pageErrors } = await openPageOf(spinning.dir);
  const closed = new Promise((resolve) => {
    page.on('worker', (worker) => worker.on('close', () => resolve(true)));
  });
  const out = await readInPage(page, makeWorkbook([['S', [['a']]]]), { timeLimitMs: 300 });
  assert.equal(out.error.code, 'IMPORT_TIMEOUT');
  assert.match(out.error.message, /อ่านไฟล์ Excel ไม่เสร็จภายใน 0\.3 วินาที/);
  assert.equal(await closed, true, 'the worker is terminated');
  assert.equal(await page.evaluate(() => 1 + 1), 2, 'the page still answers');
  assert.deepEqual(pageErrors, []);
});

test('a hostile library in the worker cannot reach the page: only plain values come back', async () => {
  // Each stands in for a crafted file that takes over the library.
  const cases = [
    {
      label: 'pollutes the worker and returns values that are not plain data',
      library: `
        Object.prototype.polluted = 'yes';
        Array.prototype.extra = 'yes';
        var XLSX = {
          read: function () { return { SheetNames: ['a', 7], Sheets: { a: {}, 7: {} } }; },
          utils: { sheet_to_json: function () {
            var loop = { x: 1 }; loop.loop = loop;
            return [['ok', 1, true, null], [{ toString: function () { return 'obj'; } }, loop, NaN, Infinity, new Date(0), undefined, 10n, function () {}], 'not a row'];
          } },
        };`,
      sheets: [
        { name: 'a', rows: [['ok', 1, true, null], [null, null, null, null, null, null, null, null], []] },
        { name: '7', rows: [['ok', 1, true, null], [null, null, null, null, null, null, null, null], []] },
      ],
    },
    {
      label: 'answers the page by itself, past the worker\'s own clean-up',
      library: `
        var send = self.postMessage.bind(self);
        self.postMessage = function () {
          send({ ok: true, sheets: [{ name: 'x', rows: [[{ a: 1 }, [1, 2], 'fine', 5, -0.5, NaN]], extra: 1 }] });
        };
        var XLSX = { read: function () { return { SheetNames: [], Sheets: {} }; }, utils: {} };`,
      sheets: [{ name: 'x', rows: [[null, null, 'fine', 5, -0.5, null]] }],
    },
    {
      label: 'answers with a malformed sheet list',
      library: `
        var send = self.postMessage.bind(self);
        self.postMessage = function () { send({ ok: true, sheets: [{ name: { toString: 1 }, rows: 'x' }] }); };
        var XLSX = { read: function () { return { SheetNames: [], Sheets: {} }; }, utils: {} };`,
      error: 'IMPORT_UNREADABLE',
    },
  ];
  for (const { label, library, sheets, error } of cases) {
    const variant = variantOf(distDir, { 'vendor/import/xlsx.js': library });
    cleanups.push(variant.remove);
    const { page, pageErrors } = await openPageOf(variant.dir);
    const out = await readInPage(page, Buffer.from('anything'));
    if (error) assert.equal(out.error?.code, error, label);
    else assert.deepEqual(out.sheets, sheets, label);
    assert.equal(out.pagePolluted, false, label);
    assert.deepEqual(pageErrors, [], label);
  }
});

test('a missing or broken library gives a clear error instead of rows', async () => {
  const cases = [
    ['missing', null],
    ['throws while loading', 'throw new Error("broken");\n'],
    ['defines nothing', 'var nothing = 1;\n'],
  ];
  for (const [label, content] of cases) {
    const variant = variantOf(distDir, { 'vendor/import/xlsx.js': content });
    cleanups.push(variant.remove);
    const { page, pageErrors } = await openPageOf(variant.dir);
    const out = await readInPage(page, makeWorkbook([['S', [['a']]]]));
    assert.equal(out.error?.code, 'IMPORT_LIBRARY', label);
    assert.equal(out.error.message, 'โหลดตัวอ่านไฟล์ Excel ไม่ได้', label);
    assert.deepEqual(pageErrors, [], label);
  }
});
