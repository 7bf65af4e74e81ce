// The label glyph-coverage probe in Debian's chromium, against the fonts that
// are really installed here (fc-list decides what may be asserted): a
// character is missing when the label's fonts, with the system's fallback
// behind them, draw it as the missing-glyph box.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, serveDir, repoRoot } from './lib/harness.mjs';

function familiesCovering(codePointHex) {
  const out = execFileSync('fc-list', [`:charset=${codePointHex}`, 'family'], { encoding: 'utf8' });
  return [...new Set(out.split('\n').map((line) => line.split(',')[0].trim()).filter(Boolean))].sort();
}

const thaiFamilies = familiesCovering('e01');
const THAI_FONT = thaiFamilies.includes('Garuda') ? 'Garuda' : thaiFamilies[0];
const NO_MYANMAR_FONT = familiesCovering('1000').length === 0;
const NO_DEVANAGARI_FONT = familiesCovering('915').length === 0;
const CJK_FONT = familiesCovering('4e2d').length > 0;
// The label's own font list, from the page's style for .plabel.
const LABEL_FONTS = fs.readFileSync(path.join(repoRoot, 'frontend/index.html'), 'utf8')
  .match(/\.plabel\{font-family:([^}]+)\}/)[1];

let browser;
let server;
let pageDir;

before(async () => {
  pageDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-label-glyphs-'));
  fs.copyFileSync(path.join(repoRoot, 'frontend/label-i18n.js'), path.join(pageDir, 'label-i18n.js'));
  fs.writeFileSync(path.join(pageDir, 'index.html'),
    '<!doctype html>\n<html><head><meta charset="utf-8"><link rel="icon" href="data:,"></head>\n'
    + '<body><script src="label-i18n.js"></script></body></html>\n');
  server = await serveDir(pageDir);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
  fs.rmSync(pageDir, { recursive: true, force: true });
});

// Each test gets a fresh page, so the script (and its probe serial) starts anew.
async function withPage(fn) {
  const page = await browser.context.newPage();
  try {
    await page.goto(`${server.origin}/index.html`);
    await page.waitForFunction(() => typeof window.QelLabelI18n === 'object');
    return await fn(page);
  } finally {
    await page.close();
  }
}

// Reports cross the page boundary with their missing characters as code
// points, so lone surrogates survive the trip.
const PAGE_HELPERS = `
  window.__check = (text, font, doc, weight) => {
    const r = QelLabelI18n.inspectGlyphs(text, font, doc || document, weight);
    return { ok: r.ok, reason: r.reason, missing: r.missing.map((c) => c.codePointAt(0)) };
  };
  window.__probeFaces = (doc) => [...(doc || document).fonts]
    .map((f) => f.family.replace(/"/g, '')).filter((n) => n.startsWith('KorrCoverage')).sort();
`;

async function setup(page) {
  await page.evaluate(PAGE_HELPERS);
}

describe('probe fonts', () => {
  const TAGS = ['OS/2', 'cmap', 'glyf', 'head', 'hhea', 'hmtx', 'loca', 'maxp', 'name', 'post'];
  const NAMES = {
    A: ['Korr Coverage', 'Regular', 'KorrCoverageA', 'Korr Coverage', 'Version 1.0', 'KorrCoverageA'],
    B: ['Korr Coverage', 'Regular', 'KorrCoverageB', 'Korr Coverage', 'Version 1.0', 'KorrCoverageB'],
  };
  const OUTLINES = {
    A: [[0, 0], [700, 0], [0, 700], [-700, 0]],
    B: [[0, 0], [700, 0], [-350, 700]],
  };

  // Expected table bytes: zeros plus the listed fields [offset, bytes, value].
  function fields(length, list) {
    const bytes = Buffer.alloc(length);
    for (const [offset, size, value] of list) {
      if (size === 2) bytes.writeUInt16BE(value & 0xFFFF, offset);
      else bytes.writeUInt32BE(value >>> 0, offset);
    }
    return bytes;
  }

  function expectedTables(marker, codePoints, headAdjustment) {
    const outline = OUTLINES[marker];
    const points = outline.length;
    const glyph = fields(14 + 5 * points, [[0, 2, 1], [6, 2, 700], [8, 2, 700], [10, 2, points - 1]]);
    outline.forEach(([dx, dy], i) => {
      glyph[14 + i] = 1;
      glyph.writeInt16BE(dx, 14 + points + 2 * i);
      glyph.writeInt16BE(dy, 14 + 3 * points + 2 * i);
    });
    // glyph 0 (the missing-glyph box) and glyph 1 both draw the marker; the first padded to four bytes
    const padded = Math.ceil(glyph.length / 4) * 4;
    const glyf = Buffer.concat([glyph, Buffer.alloc(padded - glyph.length), glyph]);
    const strings = NAMES[marker].map((s) => Buffer.from(s, 'utf16le').swap16());
    const name = Buffer.alloc(78 + strings.reduce((n, s) => n + s.length, 0));
    name.writeUInt16BE(6, 2);
    name.writeUInt16BE(78, 4);
    let offset = 0;
    strings.forEach((s, i) => {
      const rec = 6 + 12 * i;
      [3, 1, 0x0409, i + 1, s.length, offset].forEach((v, k) => name.writeUInt16BE(v, rec + 2 * k));
      s.copy(name, 78 + offset);
      offset += s.length;
    });
    const n = codePoints.length;
    const cmap = fields(28 + 12 * n, [[2, 2, 1], [4, 2, 3], [6, 2, 10], [8, 4, 12], [12, 2, 12], [16, 4, 16 + 12 * n], [24, 4, n]]);
    codePoints.forEach((cp, i) => {
      cmap.writeUInt32BE(cp, 28 + 12 * i);
      cmap.writeUInt32BE(cp, 32 + 12 * i);
      cmap.writeUInt32BE(1, 36 + 12 * i);
    });
    return {
      'OS/2': fields(78, [[2, 2, 1000], [4, 2, 400], [6, 2, 5], [62, 2, 64], [64, 2, 0], [66, 2, 65535],
        [68, 2, 900], [70, 2, -100], [74, 2, 900], [76, 2, 100]]),
      cmap,
      glyf,
      head: fields(54, [[0, 4, 0x00010000], [4, 4, 0x00010000], [8, 4, headAdjustment], [12, 4, 0x5F0F3CF5],
        [18, 2, 1000], [40, 2, 700], [42, 2, 700], [46, 2, 8], [48, 2, 2], [50, 2, 1]]),
      hhea: fields(36, [[0, 4, 0x00010000], [4, 2, 900], [6, 2, -100], [10, 2, 1000], [16, 2, 700], [18, 2, 1], [34, 2, 2]]),
      hmtx: fields(8, [[0, 2, 1000], [4, 2, 1000]]),
      loca: fields(12, [[4, 4, padded], [8, 4, glyf.length]]),
      maxp: fields(32, [[0, 4, 0x00010000], [4, 2, 2], [6, 2, 4], [8, 2, 1], [14, 2, 2]]),
      name,
      post: fields(32, [[0, 4, 0x00030000]]),
    };
  }

  function sum32(bytes) {
    const padded = Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4)]);
    let sum = 0;
    for (let i = 0; i < padded.length; i += 4) sum = (sum + padded.readUInt32BE(i)) >>> 0;
    return sum;
  }

  test('both faces are the two-glyph fonts laid out byte for byte, with the control character alone', async () => {
    const captured = await withPage(async (page) => page.evaluate(async () => {
      const Original = window.FontFace;
      const faces = [];
      window.FontFace = function (family, source, descriptors) {
        faces.push({ family, bytes: Array.from(new Uint8Array(source)) });
        return new Original(family, source, descriptors);
      };
      const ok = await QelLabelI18n.prepareGlyphs('ก a ก', document);
      return { ok, faces };
    }));
    assert.equal(captured.ok, true);
    assert.deepEqual(captured.faces.map((f) => f.family), ['KorrCoverageA1', 'KorrCoverageB1']);
    const codePoints = [0xE000];

    captured.faces.forEach((face, index) => {
      const marker = index === 0 ? 'A' : 'B';
      const file = Buffer.from(face.bytes);
      assert.deepEqual([file.readUInt32BE(0), file.readUInt16BE(4), file.readUInt16BE(6), file.readUInt16BE(8),
        file.readUInt16BE(10)], [0x00010000, 10, 128, 3, 32]);
      const adjustment = (() => {
        const headRecord = 12 + 16 * TAGS.indexOf('head');
        return file.readUInt32BE(file.readUInt32BE(headRecord + 8) + 8);
      })();
      const expected = expectedTables(marker, codePoints, adjustment);
      let offset = 172;
      TAGS.forEach((tag, i) => {
        const rec = 12 + 16 * i;
        assert.equal(file.toString('latin1', rec, rec + 4), tag);
        const tableOffset = file.readUInt32BE(rec + 8);
        const length = file.readUInt32BE(rec + 12);
        assert.equal(tableOffset, offset, `${marker} ${tag} offset`);
        const data = file.subarray(tableOffset, tableOffset + length);
        assert.deepEqual(data, expected[tag], `${marker} ${tag} bytes`);
        const forSum = tag === 'head' ? Buffer.from(data).fill(0, 8, 12) : data;
        assert.equal(file.readUInt32BE(rec + 4), sum32(forSum), `${marker} ${tag} checksum`);
        const padEnd = tableOffset + Math.ceil(length / 4) * 4;
        assert.ok(file.subarray(tableOffset + length, padEnd).every((b) => b === 0));
        offset = padEnd;
      });
      assert.equal(file.length, offset);
      assert.equal(expected.glyf.length, marker === 'A' ? 36 + 34 : 32 + 29);
      assert.equal(sum32(file), 0xB1B0AFBA, `${marker} whole-file checksum`);
    });
  });
});

describe('coverage check', () => {
  test('Thai drawn by an installed Thai font is covered, also in bold', async (t) => {
    if (!THAI_FONT) return t.skip('no font with Thai glyphs installed');
    const text = 'รับประทานครั้งละ 1 เม็ด วันละ 2 ครั้ง หลังอาหาร';
    const result = await withPage(async (page) => {
      await setup(page);
      return page.evaluate(async ({ text, font }) => {
        const stack = QelLabelI18n.fontStack(font);
        const prepared = await QelLabelI18n.prepareGlyphs(text, document);
        return { prepared, normal: __check(text, stack), bold: __check(text, stack, document, 'bold'),
          numeric: __check(text, stack, document, 700) };
      }, { text, font: THAI_FONT });
    });
    assert.equal(result.prepared, true);
    for (const report of [result.normal, result.bold, result.numeric]) {
      assert.deepEqual(report, { ok: true, reason: '', missing: [] });
    }
  });

  test('Thai with no Thai family in the list is drawn by the system\'s fallback; a script with no font installed is missing', async (t) => {
    if (!THAI_FONT) return t.skip('no font with Thai glyphs installed');
    const result = await withPage(async (page) => {
      await setup(page);
      return page.evaluate(async () => {
        const text = 'กข မြန်';
        await QelLabelI18n.prepareGlyphs(text, document);
        return {
          onlyLatin: __check('กข', '"Liberation Sans"'),
          myanmar: __check('မြန်', QelLabelI18n.fontStack()),
        };
      });
    });
    assert.deepEqual(result.onlyLatin, { ok: true, reason: '', missing: [] });
    if (!NO_MYANMAR_FONT) return t.skip('a Myanmar font is installed here');
    assert.equal(result.myanmar.ok, false);
    assert.equal(result.myanmar.reason, 'unsupported-or-missing-glyph');
    assert.deepEqual(result.myanmar.missing, [...new Set('မြန်')].map((c) => c.codePointAt(0)));
  });

  test('generic families count: a generic-only list draws what its fonts and the fallback draw', async (t) => {
    if (!THAI_FONT) return t.skip('no font with Thai glyphs installed');
    const result = await withPage(async (page) => {
      await setup(page);
      return page.evaluate(async (font) => {
        await QelLabelI18n.prepareGlyphs('กa', document);
        return [__check('กa', 'serif,sans-serif'), __check('กa', ` Serif , SANS-SERIF,monospace,system-ui,cursive,fantasy`),
          __check('กa', `"${font}",sans-serif`), __check('กa\u0378', 'sans-serif')];
      }, THAI_FONT);
    });
    const clean = { ok: true, reason: '', missing: [] };
    assert.deepEqual(result.slice(0, 3), [clean, clean, clean]);
    // an unassigned code point has no glyph anywhere
    assert.deepEqual(result[3], { ok: false, reason: 'unsupported-or-missing-glyph', missing: [0x378] });
  });

  test('the label\'s own font list: Thai, Latin and Chinese drawn by this machine\'s fonts pass, a script none has is missing, also in bold', async (t) => {
    if (!THAI_FONT) return t.skip('no font with Thai glyphs installed');
    const thai = 'รับประทานครั้งละ 1 เม็ด วันละ 2 ครั้ง หลังอาหาร Give 1 tablet';
    const result = await withPage(async (page) => {
      await setup(page);
      return page.evaluate(async ({ thai, fonts }) => {
        const text = thai + ' 每日两次 မြန် नमस्ते';
        await QelLabelI18n.prepareGlyphs(text, document);
        return {
          thai: __check(thai, fonts), thaiBold: __check(thai, fonts, document, 'bold'),
          chinese: __check('每日两次', fonts), myanmar: __check('မြန်', fonts), devanagari: __check('नमस्ते', fonts),
        };
      }, { thai, fonts: LABEL_FONTS });
    });
    const clean = { ok: true, reason: '', missing: [] };
    assert.deepEqual([result.thai, result.thaiBold], [clean, clean]);
    if (CJK_FONT) assert.deepEqual(result.chinese, clean);
    const all = (text) => [...new Set(text)].map((c) => c.codePointAt(0));
    if (NO_MYANMAR_FONT) assert.deepEqual(result.myanmar, { ok: false, reason: 'unsupported-or-missing-glyph', missing: all('မြန်') });
    if (NO_DEVANAGARI_FONT) {
      assert.deepEqual(result.devanagari, { ok: false, reason: 'unsupported-or-missing-glyph', missing: all('नमस्ते') });
    }
  });

  test('white space, joiners, variation selectors and isolates are never missing', async (t) => {
    if (!THAI_FONT) return t.skip('no font with Thai glyphs installed');
    const text = 'ก \t\n\r\u00A0\u1680\u2003\u2028\u2029\u202F\u205F\u3000\uFEFF\u200C\u200D\uFE00\uFE0F\u2066\u2069ข';
    const result = await withPage(async (page) => {
      await setup(page);
      return page.evaluate(async ({ text, font }) => {
        await QelLabelI18n.prepareGlyphs(text, document);
        return [__check(text, QelLabelI18n.fontStack(font)), __check(text, 'serif'), __check(' \u200D\uFE0F\t', '"Liberation Sans"')];
      }, { text, font: THAI_FONT });
    });
    assert.deepEqual(result[0], { ok: true, reason: '', missing: [] });
    assert.deepEqual(result[1], { ok: true, reason: '', missing: [] });
    assert.deepEqual(result[2], { ok: true, reason: '', missing: [] });
  });

  test('private-use characters, lone surrogates and U+FFFD are always missing', async (t) => {
    if (!THAI_FONT) return t.skip('no font with Thai glyphs installed');
    const result = await withPage(async (page) => {
      await setup(page);
      return page.evaluate(async (font) => {
        const text = 'ก\uE123\uD800ก\uFFFD\u{F0001}\u{10FFFD}\uDC00';
        const prepared = await QelLabelI18n.prepareGlyphs(text, document);
        return { prepared, report: __check(text, QelLabelI18n.fontStack(font)) };
      }, THAI_FONT);
    });
    assert.equal(result.prepared, true);
    assert.deepEqual(result.report, {
      ok: false, reason: 'unsupported-or-missing-glyph',
      missing: [0xE123, 0xD800, 0xFFFD, 0xF0001, 0x10FFFD, 0xDC00],
    });
  });

  test('an empty text prepares and checks clean', async () => {
    const result = await withPage(async (page) => {
      await setup(page);
      return page.evaluate(async () => [await QelLabelI18n.prepareGlyphs('', document), __check('', QelLabelI18n.fontStack()),
        await QelLabelI18n.prepareGlyphs(null, document), __check(undefined, '')]);
    });
    assert.deepEqual(result, [true, { ok: true, reason: '', missing: [] }, true, { ok: true, reason: '', missing: [] }]);
  });

  test('a print frame document gets faces of its own', async (t) => {
    if (!THAI_FONT) return t.skip('no font with Thai glyphs installed');
    const result = await withPage(async (page) => {
      await setup(page);
      return page.evaluate(async (font) => {
        const frame = document.createElement('iframe');
        document.body.appendChild(frame);
        const doc = frame.contentDocument;
        const prepared = await QelLabelI18n.prepareGlyphs('กข', doc);
        return {
          prepared,
          frameFaces: __probeFaces(doc),
          pageFaces: __probeFaces(document),
          frameReport: __check('กข', QelLabelI18n.fontStack(font), doc),
          pageReport: __check('กข', QelLabelI18n.fontStack(font), document),
        };
      }, THAI_FONT);
    });
    assert.equal(result.prepared, true);
    assert.deepEqual(result.frameFaces, ['KorrCoverageA1', 'KorrCoverageB1']);
    assert.deepEqual(result.pageFaces, []);
    assert.deepEqual(result.frameReport, { ok: true, reason: '', missing: [] });
    assert.equal(result.pageReport.reason, 'unable-to-check');
  });
});

describe('when the check cannot be made', () => {
  test('no preparation, an unprepared character, a failed preparation, a bad font value', async (t) => {
    if (!THAI_FONT) return t.skip('no font with Thai glyphs installed');
    const result = await withPage(async (page) => {
      await setup(page);
      return page.evaluate(async (font) => {
        const stack = QelLabelI18n.fontStack(font);
        const out = {};
        out.beforeAny = __check('ก', stack);
        await QelLabelI18n.prepareGlyphs('ก\uE123', document);
        out.prepared = __check('ก\uE123', stack);
        out.notPreparedForItsText = __check('ก\uE123ข', stack);
        out.rejectedFont = __check('ก', `"${font}", 3D`);
        out.rejectedWeight = __check('ก', stack, document, 'heavy');
        await QelLabelI18n.prepareGlyphs('ข', document);
        out.afterAnotherText = __check('ก', stack);
        // A document whose faces cannot be made (a print frame's, here).
        const frame = document.createElement('iframe');
        document.body.appendChild(frame);
        const doc = frame.contentDocument;
        const Original = frame.contentWindow.FontFace;
        frame.contentWindow.FontFace = function () { throw new Error('no faces'); };
        out.failedPrepare = await QelLabelI18n.prepareGlyphs('คง', doc);
        frame.contentWindow.FontFace = Original;
        out.afterFailure = __check('ข', stack, doc);
        out.facesAfterFailure = __probeFaces(doc);
        out.notText = [__check('ก', 42), await QelLabelI18n.prepareGlyphs({ toString() { throw new Error('no text'); } }, doc)];
        return out;
      }, THAI_FONT);
    });
    const unable = { ok: false, reason: 'unable-to-check', missing: [] };
    assert.deepEqual(result.beforeAny, unable);
    assert.deepEqual(result.prepared, { ok: false, reason: 'unsupported-or-missing-glyph', missing: [0xE123] });
    // the faces do not depend on the text: any text is checked once they are made
    assert.deepEqual(result.notPreparedForItsText, { ok: false, reason: 'unsupported-or-missing-glyph', missing: [0xE123] });
    assert.deepEqual(result.notText, [unable, false]);
    // A font value the canvas refuses would leave the earlier font drawing
    // both probes alike; it must not pass as covered.
    assert.deepEqual(result.rejectedFont, unable);
    assert.deepEqual(result.rejectedWeight, unable);
    assert.deepEqual(result.afterAnotherText, { ok: true, reason: '', missing: [] });
    assert.equal(result.failedPrepare, false);
    assert.deepEqual(result.afterFailure, unable);
    assert.deepEqual(result.facesAfterFailure, []);
  });
});

describe('probe lifecycle', () => {
  test('the two faces are made once for each document, whatever the texts checked', async (t) => {
    if (!THAI_FONT) return t.skip('no font with Thai glyphs installed');
    const result = await withPage(async (page) => {
      await setup(page);
      return page.evaluate(async (font) => {
        const Original = window.FontFace;
        let made = 0;
        window.FontFace = function (...args) { made += 1; return new Original(...args); };
        const out = {};
        out.first = await QelLabelI18n.prepareGlyphs('กข', document);
        out.facesFirst = __probeFaces(document);
        out.madeFirst = made;
        out.again = await QelLabelI18n.prepareGlyphs('ขก', document);
        out.madeAgain = made;
        out.subset = await QelLabelI18n.prepareGlyphs('ก', document);
        out.madeSubset = made;
        out.grown = await QelLabelI18n.prepareGlyphs('กขค', document);
        out.facesGrown = __probeFaces(document);
        out.madeGrown = made;
        out.report = __check('กขค', QelLabelI18n.fontStack(font));
        return out;
      }, THAI_FONT);
    });
    assert.deepEqual([result.first, result.again, result.subset, result.grown], [true, true, true, true]);
    assert.deepEqual(result.facesFirst, ['KorrCoverageA1', 'KorrCoverageB1']);
    assert.deepEqual([result.madeFirst, result.madeAgain, result.madeSubset, result.madeGrown], [2, 2, 2, 2]);
    assert.deepEqual(result.facesGrown, ['KorrCoverageA1', 'KorrCoverageB1']);
    assert.deepEqual(result.report, { ok: true, reason: '', missing: [] });
  });
});

describe('profile fingerprint in the page', () => {
  test('the given examples', async () => {
    const result = await withPage((page) => page.evaluate(() => [
      QelLabelI18n.profileFingerprint({}), QelLabelI18n.profileFingerprint('ก'),
    ]));
    assert.deepEqual(result, ['2:5465b825:5971e3', '3:7a1a380a:b867504']);
  });
});
