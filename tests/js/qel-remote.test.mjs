// Tests of the phone-relay protocol script. Node's own crypto and zlib serve
// as an independent implementation of the wire format: what the script seals
// must open there, and what Node seals must open in the script.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import nodeCrypto from 'node:crypto';
import zlib from 'node:zlib';
import vm from 'node:vm';
import fs from 'node:fs';

const require = createRequire(import.meta.url);
const SCRIPT_PATH = new URL('../../frontend/qel-remote.js', import.meta.url);
const R = require('../../frontend/qel-remote.js');

// Protocol constants shared by every copy of the script (clinic page, phone
// page, relay). Pinned here: a change breaks pairing with existing peers.
const PAIR_SALT_LABEL = 'qelv-pair/';
const SECRET_HASH_LABEL = 'qelv-secret/';
const DEVICE_SALT_LABEL = 'qelv-devkey/v1';
const CODE_ALPHA = '23456789ABCDEFGHJKLMNPQRSTUVWXYZ';

const fromB64u = (text) => Buffer.from(text, 'base64url');
const toB64u = (bytes) => Buffer.from(bytes).toString('base64url');

function newKeyText(bytes = 32) {
  return toB64u(nodeCrypto.randomBytes(bytes));
}

// Decrypts an envelope with Node's AES-GCM; returns the plaintext bytes.
function nodeOpen(keyBytes, aadText, env) {
  const iv = fromB64u(env.iv);
  const sealed = fromB64u(env.c);
  const decipher = nodeCrypto.createDecipheriv(`aes-${keyBytes.length * 8}-gcm`, keyBytes, iv);
  decipher.setAAD(Buffer.from(aadText, 'utf8'));
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]);
}

// Seals bytes with Node's AES-GCM in the envelope form.
function nodeSeal(keyBytes, aadText, plain, extra = {}) {
  const iv = nodeCrypto.randomBytes(12);
  const cipher = nodeCrypto.createCipheriv(`aes-${keyBytes.length * 8}-gcm`, keyBytes, iv);
  cipher.setAAD(Buffer.from(aadText, 'utf8'));
  const body = Buffer.concat([cipher.update(plain), cipher.final(), cipher.getAuthTag()]);
  return { iv: toB64u(iv), c: toB64u(body), ...extra };
}

// Runs fn with the gzip streams removed from the global object.
async function withoutCompressionStreams(fn) {
  const saved = ['CompressionStream', 'DecompressionStream'].map((name) => [
    name,
    Object.getOwnPropertyDescriptor(globalThis, name),
  ]);
  for (const [name] of saved) delete globalThis[name];
  try {
    return await fn();
  } finally {
    for (const [name, descriptor] of saved) Object.defineProperty(globalThis, name, descriptor);
  }
}

// Runs fn with crypto.getRandomValues filling bytes from the given list.
function withRandomBytes(values, fn) {
  const c = globalThis.crypto;
  c.getRandomValues = (array) => {
    array.set(values.slice(0, array.length));
    return array;
  };
  try {
    return fn();
  } finally {
    delete c.getRandomValues;
  }
}

describe('publishing', () => {
  test('as a module it is the export, and no global is set', () => {
    assert.equal('QelRemote' in globalThis, false);
    assert.deepEqual(Object.keys(R), [
      'V', 'PAIR_ITER', 'newId', 'newSecret', 'isId', 'isSecret', 'newCode', 'normCode', 'fmtCode',
      'codeBox', 'pairKey', 'pairLink', 'codeFromHash', 'seal', 'open', 'hash', 'canZip', 'ecdhPair',
      'ecdhKey', 'b64u', 'unb64u',
    ]);
    assert.equal(R.V, 1);
    assert.equal(R.PAIR_ITER, 300000);
  });

  test('as a classic script it sets only the global QelRemote, which works', async () => {
    const context = vm.createContext({
      crypto: globalThis.crypto,
      TextEncoder,
      TextDecoder,
      CompressionStream: globalThis.CompressionStream,
      DecompressionStream: globalThis.DecompressionStream,
    });
    const before = Object.keys(context);
    vm.runInContext(fs.readFileSync(SCRIPT_PATH, 'utf8'), context);
    const added = Object.keys(context).filter((name) => !before.includes(name));
    assert.deepEqual(added, ['QelRemote']);
    const remote = context.QelRemote;
    assert.equal(Object.keys(remote).length, 21);
    const key = newKeyText();
    const env = await remote.seal(key, 'q', 'dev', 'req', { op: 'ping' });
    // The value comes from the other realm: compare its JSON text.
    assert.equal(JSON.stringify(await remote.open(key, 'q', 'dev', 'req', env)), '{"op":"ping"}');
    assert.deepEqual(await R.open(key, 'q', 'dev', 'req', env), { op: 'ping' });
  });
});

describe('pairing codes', () => {
  test('newCode: 12 code characters, each taken from the low five bits of a random byte', () => {
    const bytes = [0, 31, 32, 63, 64, 255, 7, 8, 200, 17, 129, 96];
    const code = withRandomBytes(bytes, () => R.newCode());
    assert.equal(code, '2Z2Z2Z9AAK32');
  });

  test('newCode: every character occurs in every position', () => {
    const seen = Array.from({ length: 12 }, () => new Set());
    for (let n = 0; n < 2000; n++) {
      const code = R.newCode();
      assert.equal(R.normCode(code), code);
      [...code].forEach((ch, i) => seen[i].add(ch));
    }
    for (const set of seen) assert.equal(set.size, 32);
  });

  test('normCode', () => {
    const cases = [
      ['ABCDEFGHJKMN', 'ABCDEFGHJKMN'],
      ['abcd-efgh-jkmn', 'ABCDEFGHJKMN'],
      [' 2345 6789\tab\ncd ', '23456789ABCD'],
      ['ABCD_EFGH.JKMN', 'ABCDEFGHJKMN'],
      ['-.A_B-C.D EFGH JKMN_', 'ABCDEFGHJKMN'],
      ['\u00a0ABCD\u2003EFGH\u3000JKMN\u2028\r\n', 'ABCDEFGHJKMN'],
      ['ABCD\u0085EFGH\u1680JKMN\u0085', 'ABCDEFGHJKMN'],
      ['ABCD-EFGH-JKM0', ''],
      ['ABCD-EFGH-JKM1', ''],
      ['ABCD-EFGH-JKMI', ''],
      ['ABCD-EFGH-JKMO', ''],
      ['abcd-efgh-jkmo', ''],
      ['ABCD-EFGH-JKM', ''],
      ['ABCD-EFGH-JKMNP', ''],
      ['ABCD/EFGH/JKMN', ''],
      ['ABCD+EFGH+JKMN', ''],
      ['', ''],
      [undefined, ''],
      [null, ''],
      [234567892345, '234567892345'],
      [{}, ''],
    ];
    for (const [input, expected] of cases) assert.equal(R.normCode(input), expected, String(input));
  });

  test('fmtCode and codeBox', () => {
    assert.equal(R.fmtCode('ABCDEFGHJKMN'), 'ABCD-EFGH-JKMN');
    assert.equal(R.fmtCode(''), '--');
    assert.equal(R.fmtCode('ABCDE'), 'ABCD-E-');
    const boxes = [['ABCDEFGHJKMN', 'ABCD'], ['AB', 'AB'], ['', ''], [undefined, ''], [null, '']];
    for (const [input, expected] of boxes) assert.equal(R.codeBox(input), expected, String(input));
  });

  test('codeFromHash and pairLink', () => {
    const cases = [
      ['#c=abcd-efgh-jkmn', 'ABCDEFGHJKMN'],
      ['https://example.test/m/#c=ABCD-EFGH-JKMN', 'ABCDEFGHJKMN'],
      ['#lang=th&c=ABCDEFGHJKMN&x=1', 'ABCDEFGHJKMN'],
      ['#c=ABCD-EFGH-JKMN&c=ZZZZZZZZZZZZ', 'ABCDEFGHJKMN'],
      ['#c=ABCD.EFGH.JKMN', ''],
      ['#c=ABCD EFGH JKMN', ''],
      ['?c=ABCDEFGHJKMN', ''],
      ['#xc=ABCDEFGHJKMN', ''],
      ['#c=WRONG&c=ABCDEFGHJKMN', ''],
      ['#c=', ''],
      ['', ''],
      [undefined, ''],
    ];
    for (const [input, expected] of cases) assert.equal(R.codeFromHash(input), expected, String(input));
    const link = R.pairLink('https://example.test/m', 'ABCDEFGHJKMN');
    assert.equal(link, 'https://example.test/m#c=ABCDEFGHJKMN');
    assert.equal(R.codeFromHash(link), 'ABCDEFGHJKMN');
  });
});

describe('ids and secrets', () => {
  test('newId and newSecret give fresh random bytes as b64u', () => {
    const id = R.newId();
    const secret = R.newSecret();
    assert.equal(fromB64u(id).length, 16);
    assert.equal(fromB64u(secret).length, 32);
    assert.ok(R.isId(id) && R.isSecret(secret));
    assert.notEqual(R.newId(), id);
    assert.notEqual(R.newSecret(), secret);
  });

  test('isId and isSecret', () => {
    const id = 'Ab0-_'.repeat(4) + 'zZ';
    const secret = 'Ab0-_'.repeat(8) + 'xyz';
    const cases = [
      [id, true, false],
      [secret, false, true],
      [id.slice(1), false, false],
      [id + 'a', false, false],
      [secret.slice(1), false, false],
      [secret + 'a', false, false],
      ['+' + id.slice(1), false, false],
      ['/' + id.slice(1), false, false],
      ['=' + secret.slice(1), false, false],
      [id.slice(1) + '\n', false, false],
      [' ' + secret.slice(1), false, false],
      ['', false, false],
      [undefined, false, false],
      [null, false, false],
      [Object.create(null), false, false],
    ];
    cases.forEach(([input, isId, isSecret], i) => {
      assert.equal(R.isId(input), isId, `isId, case ${i}`);
      assert.equal(R.isSecret(input), isSecret, `isSecret, case ${i}`);
    });
  });
});

describe('base64url', () => {
  test('b64u matches Node and unb64u inverts it, the empty array included', () => {
    for (let length = 0; length <= 40; length++) {
      const bytes = nodeCrypto.randomBytes(length);
      const text = R.b64u(new Uint8Array(bytes));
      assert.equal(text, bytes.toString('base64url'));
      assert.deepEqual(Buffer.from(R.unb64u(text)), bytes);
      assert.deepEqual(Buffer.from(R.unb64u(bytes.toString('base64'))), bytes);
    }
    assert.equal(R.b64u(new Uint8Array(0)), '');
    assert.equal(R.b64u(new Uint8Array([251, 255]).buffer), '-_8');
    assert.deepEqual(R.unb64u(undefined), new Uint8Array(0));
    assert.deepEqual(R.unb64u(null), new Uint8Array(0));
  });

  test('unb64u accepts padded, unpadded and standard forms', () => {
    const cases = [['QQ', [65]], ['QQ=', [65]], ['QQ==', [65]], ['QUI', [65, 66]], ['QUI=', [65, 66]],
      ['-_8', [251, 255]], ['+/8=', [251, 255]], ['-/8', [251, 255]]];
    for (const [input, expected] of cases) assert.deepEqual([...R.unb64u(input)], expected, input);
  });

  test('unb64u refuses characters outside the alphabet and impossible lengths', () => {
    const bad = ['QQ Q', 'QQ\n', ' QQ', 'QQ\t==', 'Q.Q', 'QQ*', 'é', 'QQ%3D', 'A', 'AAAAA', 'Q===',
      'QQQQ=', 'QQQQ==', 'QQ===', 'QQ=A', '=QQ', 'QQ==QQ==', '===='];
    for (const input of bad) assert.throws(() => R.unb64u(input), TypeError, JSON.stringify(input));
  });
});

describe('pairing key', () => {
  const code = 'ABCDEFGHJKMN';
  const nodeKey = nodeCrypto.pbkdf2Sync(code, PAIR_SALT_LABEL + 'ABCD', 300000, 32, 'sha256');

  test('is PBKDF2-SHA-256 over the code, salted with the label and the box', async () => {
    const key = await R.pairKey(code);
    assert.equal(key.extractable, false);
    assert.equal(key.algorithm.name, 'AES-GCM');
    assert.equal(key.algorithm.length, 256);
    assert.deepEqual([...key.usages].sort(), ['decrypt', 'encrypt']);

    const box = { s: R.newId(), d: R.newId(), a: R.newSecret(), n: 'คลินิก' };
    const env = await R.seal(key, 'pair', 'ABCD', '', box);
    assert.deepEqual(JSON.parse(nodeOpen(nodeKey, 'qelv1|pair|ABCD|', env).toString('utf8')), box);

    const fromNode = nodeSeal(nodeKey, 'qelv1|claim|dev|req', Buffer.from('{"claim":{"pub":"x"}}'));
    assert.deepEqual(await R.open(key, 'claim', 'dev', 'req', fromNode), { claim: { pub: 'x' } });
  });

  test('another code with the same box gives another key', async () => {
    const env = nodeSeal(nodeKey, 'qelv1|pair|ABCD|', Buffer.from('{"ok":true}'));
    const other = await R.pairKey('ABCDEFGHJKMP');
    assert.equal(await R.open(other, 'pair', 'ABCD', '', env), null);
  });
});

describe('seal', () => {
  test('encrypts compact JSON under AES-GCM with the AAD of kind, device and request id', async () => {
    const keyText = newKeyText();
    const key = fromB64u(keyText);
    const value = { op: 'sale', payload: { items: [1, 2], note: 'ยา' }, cap: { zip: true } };
    const cases = [
      [['q', 'dev1', 'req1'], 'qelv1|q|dev1|req1'],
      [['s', 'dev1', ''], 'qelv1|s|dev1|'],
      [['s', 'dev1', undefined], 'qelv1|s|dev1|'],
      [['r', null, 'req1'], 'qelv1|r||req1'],
      [['pair', 'ABCD', 0], 'qelv1|pair|ABCD|0'],
    ];
    for (const [[kind, dev, id], aadText] of cases) {
      const env = await R.seal(keyText, kind, dev, id, value);
      assert.deepEqual(Object.keys(env), ['iv', 'c']);
      assert.equal(env.iv.length, 16);
      assert.equal(fromB64u(env.c).length, Buffer.byteLength(JSON.stringify(value)) + 16);
      assert.equal(nodeOpen(key, aadText, env).toString('utf8'), JSON.stringify(value));
      assert.deepEqual(await R.open(keyText, kind, dev, id, env), value);
    }
  });

  test('a fresh IV for every envelope', async () => {
    const keyText = newKeyText();
    const a = await R.seal(keyText, 'q', 'd', 'i', { x: 1 });
    const b = await R.seal(keyText, 'q', 'd', 'i', { x: 1 });
    assert.notEqual(a.iv, b.iv);
    assert.notEqual(a.c, b.c);
  });

  test('a key object and its key text are interchangeable; 128-bit key texts work', async () => {
    const raw = nodeCrypto.randomBytes(32);
    const keyObject = await crypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt', 'decrypt']);
    const env = await R.seal(keyObject, 'r', 'd', 'i', { ok: true });
    assert.deepEqual(await R.open(toB64u(raw), 'r', 'd', 'i', env), { ok: true });
    const back = await R.seal(toB64u(raw), 'r', 'd', 'i', { ok: false });
    assert.deepEqual(await R.open(keyObject, 'r', 'd', 'i', back), { ok: false });

    const short = nodeCrypto.randomBytes(16);
    const env16 = await R.seal(toB64u(short), 'q', 'd', 'i', [1]);
    assert.equal(nodeOpen(short, 'qelv1|q|d|i', env16).toString(), '[1]');
  });

  test('rejects invalid key texts and values without JSON text', async () => {
    const keyText = newKeyText();
    const circular = {};
    circular.self = circular;
    const badKeys = ['not base64!', newKeyText(20), '', newKeyText(32) + ' ', undefined, {}];
    for (const k of badKeys) {
      await assert.rejects(R.seal(k, 'q', 'd', 'i', { x: 1 }), undefined, String(k));
      assert.equal(await R.open(k, 'q', 'd', 'i', { iv: 'AAAAAAAAAAAAAAAA', c: 'AAAA' }), null);
    }
    for (const value of [undefined, () => 1, Symbol('x'), circular, 1n]) {
      await assert.rejects(R.seal(keyText, 'q', 'd', 'i', value), TypeError, String(typeof value));
    }
  });

  test('imports a key text once, even for concurrent first uses', async () => {
    const subtle = globalThis.crypto.subtle;
    const keyText = newKeyText();
    let imports = 0;
    subtle.importKey = function (...args) {
      if (args[0] === 'raw' && args[2]?.name === 'AES-GCM') imports++;
      return SubtleCrypto.prototype.importKey.apply(this, args);
    };
    try {
      const envs = await Promise.all([1, 2, 3, 4].map((n) => R.seal(keyText, 'q', 'd', 'i', n)));
      const opened = await Promise.all(envs.map((env) => R.open(keyText, 'q', 'd', 'i', env)));
      assert.deepEqual(opened, [1, 2, 3, 4]);
    } finally {
      delete subtle.importKey;
    }
    assert.equal(imports, 1);
  });
});

describe('open', () => {
  test('gives null for every mismatch, alteration or malformed envelope', async () => {
    const keyText = newKeyText();
    const value = { ok: true, rows: [1, 2, 3] };
    const env = await R.seal(keyText, 'q', 'dev1', 'req1', value);
    const zipped = await R.seal(keyText, 'q', 'dev1', 'req1', { pad: 'x'.repeat(2000) }, { zip: true });
    assert.equal(zipped.z, 1);
    const flip = (text, at) => text.slice(0, at) + (text[at] === 'A' ? 'B' : 'A') + text.slice(at + 1);
    const nodeKey = fromB64u(keyText);

    const cases = [
      ['other key', [newKeyText(), 'q', 'dev1', 'req1', env]],
      ['key text that does not decode', ['%%%', 'q', 'dev1', 'req1', env]],
      ['missing key', [undefined, 'q', 'dev1', 'req1', env]],
      ['other kind', [keyText, 'r', 'dev1', 'req1', env]],
      ['other device', [keyText, 'q', 'dev2', 'req1', env]],
      ['missing device', [keyText, 'q', undefined, 'req1', env]],
      ['other request id', [keyText, 'q', 'dev1', 'req2', env]],
      ['empty request id', [keyText, 'q', 'dev1', '', env]],
      ['altered iv', [keyText, 'q', 'dev1', 'req1', { ...env, iv: flip(env.iv, 3) }]],
      ['shortened iv', [keyText, 'q', 'dev1', 'req1', { ...env, iv: env.iv.slice(0, 8) }]],
      ['empty iv', [keyText, 'q', 'dev1', 'req1', { ...env, iv: '' }]],
      ['altered ciphertext', [keyText, 'q', 'dev1', 'req1', { ...env, c: flip(env.c, 0) }]],
      ['altered tag', [keyText, 'q', 'dev1', 'req1', { ...env, c: flip(env.c, env.c.length - 3) }]],
      ['truncated c', [keyText, 'q', 'dev1', 'req1', { ...env, c: env.c.slice(0, 20) }]],
      ['c not base64url', [keyText, 'q', 'dev1', 'req1', { ...env, c: env.c + '!' }]],
      ['iv missing', [keyText, 'q', 'dev1', 'req1', { c: env.c }]],
      ['iv a number', [keyText, 'q', 'dev1', 'req1', { ...env, iv: 12 }]],
      ['c missing', [keyText, 'q', 'dev1', 'req1', { iv: env.iv }]],
      ['c an array', [keyText, 'q', 'dev1', 'req1', { ...env, c: [env.c] }]],
      ['env missing', [keyText, 'q', 'dev1', 'req1', undefined]],
      ['env null', [keyText, 'q', 'dev1', 'req1', null]],
      ['env a text', [keyText, 'q', 'dev1', 'req1', JSON.stringify(env)]],
      ['z added to a plain envelope', [keyText, 'q', 'dev1', 'req1', { ...env, z: 1 }]],
      ['z removed from a zipped envelope', [keyText, 'q', 'dev1', 'req1', { iv: zipped.iv, c: zipped.c }]],
      ['content not JSON', [keyText, 'q', 'd', 'i', nodeSeal(nodeKey, 'qelv1|q|d|i', Buffer.from('{oops'))]],
      ['empty content', [keyText, 'q', 'd', 'i', nodeSeal(nodeKey, 'qelv1|q|d|i', Buffer.alloc(0))]],
      ['z set, damaged gzip', [keyText, 'q', 'd', 'i',
        nodeSeal(nodeKey, 'qelv1|q|d|i', zlib.gzipSync('{"a":1}').subarray(0, 12), { z: 1 })]],
    ];
    for (const [name, args] of cases) assert.equal(await R.open(...args), null, name);

    // The untouched envelopes still open, extra fields of a message are ignored.
    assert.deepEqual(await R.open(keyText, 'q', 'dev1', 'req1', { t: 'r', ...env, extra: 5 }), value);
    assert.equal((await R.open(keyText, 'q', 'dev1', 'req1', zipped)).pad.length, 2000);
  });

  test('never rejects, even for an envelope whose fields throw', async () => {
    const hostile = { get iv() { throw new Error('boom'); } };
    assert.equal(await R.open(newKeyText(), 'q', 'd', 'i', hostile), null);
  });

  test('gives back false-like values as sealed, and reads Node-sealed UTF-8 leniently', async () => {
    const keyText = newKeyText();
    for (const value of [false, 0, '', null, [], 'ข้อความไทย 🐾']) {
      const env = await R.seal(keyText, 's', 'd', '', value);
      assert.deepEqual(await R.open(keyText, 's', 'd', '', env), value);
    }
    const bad = nodeSeal(fromB64u(keyText), 'qelv1|s|d|', Buffer.from([0x22, 0xff, 0x41, 0x22]));
    assert.equal(await R.open(keyText, 's', 'd', '', bad), '\ufffdA');
  });
});

describe('compression', () => {
  const keyText = newKeyText();
  const key = fromB64u(keyText);
  // JSON texts of an exact byte length: a string of n one-byte characters is n + 2 bytes.
  const ascii = (bytes) => 'x'.repeat(bytes - 2);
  // Two-byte characters: fewer characters than bytes, so a character count would miss the threshold.
  const thai = (bytes) => 'é'.repeat((bytes - 2) >> 1) + ((bytes - 2) % 2 ? 'x' : '');

  test('gzip only above 1024 bytes of JSON, and only when asked', async () => {
    assert.equal(R.canZip(), true);
    const cases = [
      [ascii(1024), { zip: true }, false],
      [ascii(1025), { zip: true }, true],
      [thai(1024), { zip: true }, false],
      [thai(1025), { zip: true }, true],
      [ascii(5000), undefined, false],
      [ascii(5000), {}, false],
      [ascii(5000), { zip: false }, false],
    ];
    for (const [value, opts, zipped] of cases) {
      const json = JSON.stringify(value);
      const env = await R.seal(keyText, 'r', 'd', 'i', value, opts);
      const plain = nodeOpen(key, 'qelv1|r|d|i', env);
      const label = `${Buffer.byteLength(json)} bytes, opts ${JSON.stringify(opts)}`;
      if (zipped) {
        assert.equal(env.z, 1, label);
        assert.deepEqual(Object.keys(env), ['iv', 'c', 'z']);
        assert.equal(zlib.gunzipSync(plain).toString('utf8'), json, label);
      } else {
        assert.equal('z' in env, false, label);
        assert.equal(plain.toString('utf8'), json, label);
      }
      assert.equal(await R.open(keyText, 'r', 'd', 'i', env), value, label);
    }
  });

  test('opens envelopes gzipped by another encoder', async () => {
    const value = { rows: Array.from({ length: 300 }, (_, i) => ({ i, name: 'แมว' })) };
    const env = nodeSeal(key, 'qelv1|s|d|', zlib.gzipSync(JSON.stringify(value)), { z: true });
    assert.deepEqual(await R.open(keyText, 's', 'd', '', env), value);
  });

  test('without compression streams nothing is compressed and zipped envelopes give null', async () => {
    const zipped = await R.seal(keyText, 'r', 'd', 'i', ascii(3000), { zip: true });
    assert.equal(zipped.z, 1);
    await withoutCompressionStreams(async () => {
      assert.equal(R.canZip(), false);
      const env = await R.seal(keyText, 'r', 'd', 'i', ascii(3000), { zip: true });
      assert.equal('z' in env, false);
      assert.equal(await R.open(keyText, 'r', 'd', 'i', env), ascii(3000));
      assert.equal(await R.open(keyText, 'r', 'd', 'i', zipped), null);
    });
    assert.equal(R.canZip(), true);
  });
});

describe('secret digest', () => {
  test('is SHA-256 of the label and the secret, as b64u', async () => {
    for (const secret of [R.newSecret(), 'รหัสลับ', '']) {
      const expected = nodeCrypto.createHash('sha256').update(SECRET_HASH_LABEL + secret, 'utf8').digest('base64url');
      const digest = await R.hash(secret);
      assert.equal(digest, expected);
      assert.equal(digest.length, 43);
      assert.equal(await R.hash(secret), digest);
    }
  });
});

describe('device key', () => {
  test('key pair: non-extractable private key, public key as a raw uncompressed point', async () => {
    const { priv, pub } = await R.ecdhPair();
    assert.equal(priv.type, 'private');
    assert.equal(priv.extractable, false);
    assert.deepEqual([...priv.usages], ['deriveBits']);
    await assert.rejects(crypto.subtle.exportKey('pkcs8', priv));
    assert.equal(pub.length, 87);
    const point = fromB64u(pub);
    assert.equal(point.length, 65);
    assert.equal(point[0], 4);
  });

  test('is ECDH P-256 put through HKDF-SHA-256, as Node derives it', async () => {
    const ours = await R.ecdhPair();
    const node = nodeCrypto.createECDH('prime256v1');
    node.generateKeys();
    const shared = node.computeSecret(fromB64u(ours.pub));
    for (const dev of ['dev-1', R.newId(), '']) {
      const expected = Buffer.from(nodeCrypto.hkdfSync('sha256', shared, DEVICE_SALT_LABEL, 'dev|' + dev, 32));
      const keyText = await R.ecdhKey(ours.priv, toB64u(node.getPublicKey()), dev);
      assert.equal(keyText, expected.toString('base64url'), dev);
      assert.equal(keyText.length, 43);
    }
  });

  test('both sides agree on the key for one device id, and it seals', async () => {
    const a = await R.ecdhPair();
    const b = await R.ecdhPair();
    const dev = R.newId();
    const keyA = await R.ecdhKey(a.priv, b.pub, dev);
    const keyB = await R.ecdhKey(b.priv, a.pub, dev);
    assert.equal(keyA, keyB);
    assert.notEqual(await R.ecdhKey(a.priv, b.pub, R.newId()), keyA);
    const env = await R.seal(keyA, 'q', dev, 'req', { op: 'x' });
    assert.deepEqual(await R.open(keyB, 'q', dev, 'req', env), { op: 'x' });
  });

  test('rejects public keys that are not P-256 points, and keys that are not ECDH private keys', async () => {
    const { priv, pub } = await R.ecdhPair();
    const point = fromB64u(pub);
    const offCurve = Buffer.from(point);
    offCurve[64] ^= 1;
    const zeros = Buffer.alloc(65);
    zeros[0] = 4;
    const badPubs = [toB64u(offCurve), toB64u(zeros), toB64u(point.subarray(0, 64)), 'AAAA', '', pub + '!', undefined];
    for (const other of badPubs) await assert.rejects(R.ecdhKey(priv, other, 'd'), undefined, String(other));
    const aesKey = await crypto.subtle.importKey('raw', nodeCrypto.randomBytes(32), 'AES-GCM', false, ['encrypt']);
    for (const notPriv of [aesKey, undefined, pub]) await assert.rejects(R.ecdhKey(notPriv, pub, 'd'));
  });
});
