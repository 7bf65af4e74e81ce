// Builds the front end that is embedded into the program: the plain sources of
// frontend/, the clinic application bundled from frontend/app/ into the page's
// inline-script slots and into lan-core.js, the two vendored web libraries,
// their licence text and the build record. The result is the folder the asset
// packer turns into the asset table. Given a folder and the maker's web host,
// it also writes the phone page's copy for the web host (see
// buildPublishedPhonePage), which the program does not embed; the web host
// is also compiled into the application's scripts.
//
// The phone app (frontend/phone/) is bundled into its own page, which the
// LAN server serves at "/m" (phonePageTemplate; `--phone-page FILE` writes
// it alone, for the native build to compile in) and which the web host's
// copy is made from.
//
//   node tools/build-frontend.mjs [--src DIR] [--out DIR] [--phone-out DIR --web-host HOST]
//   node tools/build-frontend.mjs [--src DIR] --phone-page FILE
//   (default: frontend/, build/dist, no phone copy)

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

export const APP_VERSION = '0.20.0';
const BUILD_TAG_PLACEHOLDER = '@QEL_BUILD@';
// The maker's web host (the build setting QEL_MAKER_WEB_HOST): where the
// clinic reaches the phone relay and where the phone page is published. It is
// compiled into the application's scripts as the constant QEL_MAKER_WEB_HOST
// (empty in a build without it: no relay then).
const WEB_HOST = /^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$/;

// Vendored libraries: where each comes from in node_modules and where it lands.
const VENDORED = [
  { from: 'qrcode-generator/dist/qrcode.js', to: 'qrcode.js' },
  { from: 'xlsx/dist/xlsx.full.min.js', to: 'vendor/import/xlsx.js' },
];
const SHEETJS_LICENSE = { from: 'xlsx/LICENSE', to: 'vendor/import/LICENSE-SheetJS.txt' };
// Libraries compiled into the page's own scripts: their licences ask for the
// notice to travel with every copy, so the build appends them to NOTICE.txt.
const NOTICE = 'vendor/NOTICE.txt';
const BUNDLED_LICENSES = [
  { name: 'lit-html', from: 'lit-html/LICENSE', into: 'the inline scripts of index.html and of the phone page' },
  { name: 'idb', from: 'idb/LICENSE', into: 'lan-core.js' },
  { name: '@noble/hashes', from: '@noble/hashes/LICENSE', into: 'lan-core.js' },
  { name: 'jsbarcode', from: 'jsbarcode/MIT-LICENSE.txt', into: 'the inline scripts of index.html (tag sheets)' },
  { name: 'promptparse', from: 'promptparse/LICENSE.md', into: 'the inline scripts of index.html' },
];
const SHEETJS_LICENSE_HEADING =
  'vendor/import/xlsx.js: SheetJS Community Edition, licensed under the Apache License, Version 2.0:\n\n';

// The page's 30 inline application scripts. Each slot lists the modules of
// frontend/app/ bundled into it, in the order they run; a slot with no module
// is still a (empty) script element. A feature sits in the slot beside its
// style block: slot 2 before the print styles, 3 before the card and customer
// picker, 9 before the global search, 10 backups, 11 import, 13 queue and age
// mode, 14 due chips and credit, 15 user picker and photos, 16 lab lines,
// 20 roles, 21 task rows and reminders, 22 QR code (the point of sale and
// its bills, whose transfers show a PromptPay code; the phone settings), 23 in-patient care,
// 24 drug labels, 25-26 after the screen layer and the chart gradient (26
// also before the fridge log's rows), 27 tag sheets.
// Slot 1 runs before the libraries and holds lit-html and the kernel that
// every later slot uses through the globals QelLit and QelApp; slot 30 starts
// the application (see FIRST_SCREEN_SLOTS for what runs before its first screen).
export const SLOT_COUNT = 30;
export const SLOT_MAP = {
  1: ['app/lit-global.js', 'app/kernel/index.js'],
  2: ['app/page/print.js'],
  3: ['app/records/customer-picker.js', 'app/records/owners.js', 'app/records/pets.js', 'app/records/pet-record.js', 'app/sales/pet-sales.js'],
  9: ['app/page/search.js'],
  10: ['app/admin/backups.js'],
  11: ['app/admin/import.js'],
  12: ['app/records/appointments.js'],
  13: ['app/records/queue.js'],
  14: ['app/care/vaccines.js'],
  15: ['app/admin/users.js', 'app/records/photos.js'],
  16: ['app/care/visits.js'],
  17: ['app/sales/products.js', 'app/sales/stock.js'],
  18: ['app/sales/reports.js', 'app/sales/day-close.js'],
  20: ['app/admin/users-admin.js'],
  21: ['app/care/reminders.js'],
  22: ['app/sales/pos-seed.js', 'app/sales/pos.js', 'app/sales/pos-unprinted.js', 'app/sales/pos-bills.js', 'app/sales/stay-billing.js', 'app/admin/phones.js', 'app/remote/index.js'],
  23: ['app/care/inpatient.js'],
  24: ['app/care/label-printing.js'],
  25: ['app/page/text-size.js'],
  26: ['app/page/dashboard.js', 'app/care/fridge.js'],
  27: ['app/sales/tags.js'],
  28: ['app/admin/main-pc.js', 'app/admin/settings.js', 'app/admin/about.js'],
  30: ['app/boot.js'],
};

// The slots the first screen needs (the user picker, the first start's form,
// the text size it is drawn at) run as the page is read, with the kernel and
// the start: the users' slot and the pet screen's slot whose sections it
// adds to. Every other slot is parked in the page as a script the engine
// does not run (PARKED_TYPE) and is run by the start once the first screen
// is drawn, in page order, before anyone can sign in; parsing and running
// them took more than half of the page's time to its first screen.
export const FIRST_SCREEN_SLOTS = [1, 3, 15, 25, 30];
export const PARKED_TYPE = 'text/x-qel-parked';

// Pure rules that the kernel bundles anyway (its field errors and dates use
// them): slot 1 publishes them in the frozen global QelRules, and every later
// script that imports one of them is given that copy instead of a copy of its
// own. The fields' rules alone came to a third of the parked scripts' bytes
// (a copy in nearly every feature script), which the page carries before its
// first screen. A module listed here must be bundled into slot 1 by the
// kernel's own imports (the build checks it) and keep no state beyond caches
// of what it works out, since every script shares the one copy.
export const SHARED_RULES = [
  'app/rules/validate.js', 'app/rules/dates.js', 'app/rules/roles.js', 'app/rules/hn.js', 'app/rules/bill.js',
  'app/rules/money.js', 'app/rules/stock.js', 'app/rules/time-zones.js',
];

// The store and the answering of LAN requests run inside lan-core.js, after
// the page's first script and before the libraries: the plain lan-core.js
// source followed by this bundle. On a second PC set to work on the main PC's
// records, the main PC's store takes the local store's place before anything
// uses it.
const LAN_CORE = { file: 'lan-core.js', entries: ['app/store/index.js', 'app/lan/second-pc.js', 'app/lan/index.js'] };

// The page's plain scripts, which it loads (by src, in this order) before its
// first screen, go out minified: comments and spacing were about half of
// their bytes, and every byte the page carries before its first screen is
// handed over by the program in small chunks. A leading comment block stays
// as written. A vendored library (qrcode.js) is not among them: it goes out
// as the pinned package's file, unchanged.
export const PLAIN_SCRIPTS = ['lan-core.js', 'qel-remote.js', 'label-i18n.js', 'catalog.js'];

export async function minifiedPlainScript(name, text) {
  const [notice = ''] = text.match(/^(?:\/\/[^\n]*\n)+|^\/\*[\s\S]*?\*\/\n/) ?? [];
  const { code } = await esbuild.transform(text.slice(notice.length), {
    minify: true, charset: 'utf8', legalComments: 'none', target: SCRIPT_TARGET, sourcefile: name,
  });
  return notice + code;
}

// Sources below app/ and phone/ are bundled, never shipped as files of their own.
const isAppSource = (name) => name.startsWith('app/') || name.startsWith('phone/');

// Packages and modules that exist once on the page; bundling them into a
// second script would give that script its own copy (and its own state).
const SINGLETONS = [
  { pattern: /node_modules\/lit-html\//, home: 'slot 1 (use app/lib/lit.js)' },
  { pattern: /^(.*\/)?app\/kernel\//, home: 'slot 1 (use app/lib/app.js)' },
  { pattern: /node_modules\/idb\//, home: 'lan-core.js' },
  { pattern: /^(.*\/)?app\/store\//, home: 'lan-core.js (use the QelStore global)' },
  // the LAN answering keeps state (edit passes, second PCs' sessions)
  { pattern: /^(.*\/)?app\/lan\/(index|answer|operations|passes|pc-store)\.js$/, home: 'lan-core.js (use the QelLan global)' },
];

// Modern engines only: WebKitGTK 2.50 and a current chromium.
const SCRIPT_TARGET = ['es2022', 'safari17', 'chrome120'];

const sha256Hex = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

function listFiles(dir, base = dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...listFiles(full, base));
    else if (entry.isFile()) out.push(path.relative(base, full).split(path.sep).join('/'));
  }
  return out.sort();
}

// One digest over a set of named files: name, length and bytes of each, in
// name order, so that a renamed or moved file changes the digest too.
function digestOfFiles(files) {
  const hash = crypto.createHash('sha256');
  for (const { name, bytes } of [...files].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
    hash.update(`${name}\0${bytes.length}\0`);
    hash.update(bytes);
  }
  return hash.digest('hex');
}

function checkText(name, text) {
  if (text.charCodeAt(0) === 0xfeff) throw new Error(`${name}: starts with a byte-order mark`);
  if (text.includes('\r')) throw new Error(`${name}: has CR line ends`);
}

// The page is shipped on one line. Joining lines is only safe for inline
// scripts that carry no line comments, so such a comment fails the build
// instead of silently swallowing the rest of a script.
export function joinPageOntoOneLine(html) {
  const lines = html.split('\n');
  let inScript = false;
  lines.forEach((line, i) => {
    const opens = /<script(?![^>]*\bsrc=)[^>]*>/i.test(line);
    if (opens) inScript = true;
    if (inScript && /^\s*\/\//.test(line.replace(/<script[^>]*>/i, ''))) {
      throw new Error(`index.html:${i + 1}: line comment in an inline script cannot survive the one-line page`);
    }
    if (/<\/script>/i.test(line)) inScript = false;
  });
  return lines.map((line) => line.trim()).filter((line) => line.length > 0).join(' ');
}

// What every bundled inline script shares: one minified function run once,
// its text kept in memory with the list of what went into it (to check what
// a page may bundle), modules found in the repository's node_modules.
function inlineScriptOptions(repoRoot) {
  return {
    bundle: true,
    minify: true,
    format: 'iife',
    charset: 'utf8',
    legalComments: 'none',
    write: false,
    metafile: true,
    logLevel: 'silent',
    nodePaths: [path.join(repoRoot, 'node_modules')],
    absWorkingDir: repoRoot,
  };
}

// The Thai message table (the texts of every screen, the first one's too)
// goes into the page as data, JSON.parse of one text: the engine reads that
// several times faster than the same table written as an object literal,
// which it compiles into code first. The table module and the tables it
// takes in are bundled and run here to get their value.
const MESSAGE_TABLES = /[\\/]app[\\/]i18n[\\/]th\.js$/;
const messageTablesAsData = {
  name: 'message-tables-as-data',
  setup(build) {
    build.onLoad({ filter: MESSAGE_TABLES }, async (args) => {
      const bundled = await esbuild.build({ entryPoints: [args.path], bundle: true, format: 'cjs', write: false, logLevel: 'silent' });
      const module = { exports: {} };
      vm.runInNewContext(bundled.outputFiles[0].text, { module, exports: module.exports });
      const table = module.exports.default;
      if (!table || typeof table !== 'object' || !Object.values(table).every((v) => typeof v === 'string')) {
        throw new Error(`${args.path}: a message table is an object of texts`);
      }
      return { contents: `export default JSON.parse(${JSON.stringify(JSON.stringify(table))});`, loader: 'js' };
    });
  },
};

const SHARED_RULES_HOME = 'slot 1';
const sharedRulesKey = (file) => SHARED_RULES.find((m) => file.split(path.sep).join('/').endsWith(`/${m}`));

// Slot 1 publishes the shared rules' modules (their namespaces, by name).
const publishSharedRules = () => [
  ...SHARED_RULES.map((m, i) => `import * as rules${i} from ${JSON.stringify('./' + m)};`),
  `globalThis.QelRules = Object.freeze({ ${SHARED_RULES.map((m, i) => `${JSON.stringify(m)}: rules${i}`).join(', ')} });`,
].join('\n');

// Every later script is given slot 1's copy of a shared rules module: the
// module stands for its exports, taken from QelRules.
// `exportNames` keeps each module's export names (a promise) for one build.
const sharedRulesFromSlot1 = (exportNames) => ({
  name: 'shared-rules-from-slot-1',
  setup(build) {
    const exportsOf = (file) => {
      if (!exportNames.has(file)) {
        exportNames.set(file, esbuild.build({ entryPoints: [file], format: 'esm', write: false, metafile: true, logLevel: 'silent' })
          .then((alone) => Object.values(alone.metafile.outputs)[0].exports));
      }
      return exportNames.get(file);
    };
    build.onLoad({ filter: /[\\/]app[\\/]rules[\\/][^\\/]+\.js$/ }, async (args) => {
      const key = sharedRulesKey(args.path);
      if (!key) return undefined;
      const names = await exportsOf(args.path);
      if (names.includes('default')) throw new Error(`${key}: a shared rules module has named exports only`);
      return {
        contents: `const rules = globalThis.QelRules?.[${JSON.stringify(key)}];
if (!rules) throw new Error('QelRules is missing: the first script must run first');
export const { ${names.join(', ')} } = rules;`,
        loader: 'js',
      };
    });
  },
});

// The tag sheets draw Code 128 only (sales/tags.js): JsBarcode is given its
// Code 128 encoders instead of its whole set of formats, which was over half
// of the tag sheets' script (about 40 KB the page carries before its first
// screen). Another format asked of it fails as an unknown one.
const JSBARCODE_FORMATS = /[\\/]node_modules[\\/]jsbarcode[\\/]bin[\\/]barcodes[\\/]index\.js$/;
const barcodesCode128Only = {
  name: 'barcodes-code128-only',
  setup(build) {
    build.onLoad({ filter: JSBARCODE_FORMATS }, (args) => ({
      contents: `var code128 = require('./CODE128/');
exports.__esModule = true;
exports.default = { CODE128: code128.CODE128, CODE128A: code128.CODE128A, CODE128B: code128.CODE128B, CODE128C: code128.CODE128C };`,
      loader: 'js',
      resolveDir: path.dirname(args.path),
    }));
  },
};

// Bundles one entry text (imports of app modules) into a minified script
// that can stand inline on the one-line page. `owner` names where the code
// goes, to check the page's single-copy modules.
async function bundleScript({ srcDir, repoRoot, modules, owner, webHost = '', exportNames = new Map() }) {
  if (modules.length === 0) return '';
  for (const m of modules) {
    if (!fs.existsSync(path.join(srcDir, m))) throw new Error(`${owner}: ${m} does not exist`);
  }
  const home = owner === SHARED_RULES_HOME;
  const result = await esbuild.build({
    stdin: {
      contents: [...modules.map((m) => `import ${JSON.stringify('./' + m)};`), ...(home ? [publishSharedRules()] : [])].join('\n'),
      resolveDir: srcDir,
      sourcefile: `${owner}.js`,
      loader: 'js',
    },
    ...inlineScriptOptions(repoRoot),
    target: SCRIPT_TARGET,
    define: { QEL_MAKER_WEB_HOST: JSON.stringify(webHost) },
    plugins: [messageTablesAsData, barcodesCode128Only, ...(home ? [] : [sharedRulesFromSlot1(exportNames)])],
  });
  if (home) {
    // Shared only what the kernel bundles anyway: publishing them adds no module to slot 1.
    const imported = Object.entries(result.metafile.inputs).filter(([input]) => input !== `${owner}.js`)
      .flatMap(([, { imports }]) => imports.map((i) => i.path));
    for (const m of SHARED_RULES) {
      if (!imported.some((input) => input.endsWith(`/${m}`))) throw new Error(`${owner}: shares ${m}, which the kernel does not bundle`);
    }
  }
  for (const input of Object.keys(result.metafile.inputs)) {
    for (const { pattern, home } of SINGLETONS) {
      if (pattern.test(input) && !home.startsWith(owner)) {
        throw new Error(`${owner}: bundles ${input}, which lives only in ${home}`);
      }
    }
  }
  return oneLineScript(owner, result.outputFiles[0].text);
}

// Minified code has line breaks only inside template literals (lit-html
// templates): written as the escape \n they keep the same cooked text. The
// result is compiled once so a break anywhere else fails the build here.
// The HTML parser ends a script at "</script" and treats "<!--" specially,
// so neither may appear in inline code.
export function oneLineScript(owner, code) {
  const line = code.trimEnd().replace(/\n/g, '\\n');
  try {
    new vm.Script(line, { filename: owner });
  } catch (err) {
    throw new Error(`${owner}: the minified script does not survive being put on one line: ${err.message}`);
  }
  if (/<\/script|<!--|<script/i.test(line)) {
    throw new Error(`${owner}: "</script", "<script" or "<!--" in inline code (an HTML comment in a template?)`);
  }
  return line;
}

const SLOT_TAG = /<script data-qel-slot="(\d+)"><\/script>/g;
const hasSlots = (page) => page.includes('<script data-qel-slot=');

// Replaces every slot placeholder of the (one-line) page with its script.
async function fillSlots({ page, srcDir, repoRoot, webHost, exportNames }) {
  const found = [...page.matchAll(SLOT_TAG)].map((m) => Number(m[1]));
  const expected = Array.from({ length: SLOT_COUNT }, (_, i) => i + 1);
  if (JSON.stringify(found) !== JSON.stringify(expected)) {
    throw new Error(`index.html: slots must be 1..${SLOT_COUNT} in order, found ${found.join(',')}`);
  }
  for (const key of Object.keys(SLOT_MAP)) {
    if (!expected.includes(Number(key))) throw new Error(`slot map: no slot ${key}`);
  }
  const scripts = new Map();
  for (const n of expected) {
    scripts.set(n, await bundleScript({ srcDir, repoRoot, modules: SLOT_MAP[n] || [], owner: `slot ${n}`, webHost, exportNames }));
  }
  return page.replace(SLOT_TAG, (_, n) => (FIRST_SCREEN_SLOTS.includes(Number(n)) || !scripts.get(Number(n))
    ? `<script>${scripts.get(Number(n))}</script>`
    : `<script type="${PARKED_TYPE}">${scripts.get(Number(n))}</script>`));
}

export function countInlineScripts(html) {
  return (html.match(/<script(?![^>]*\bsrc=)[^>]*>/gi) || []).length;
}

export async function buildFrontend({ srcDir, outDir, repoRoot, builtAt = new Date(), webHost = '' }) {
  if (webHost !== '' && !WEB_HOST.test(String(webHost))) throw new Error(`the web host ${JSON.stringify(webHost)} is not a host name`);
  const nodeModules = path.join(repoRoot, 'node_modules');
  fs.rmSync(outDir, { recursive: true, force: true });
  fs.mkdirSync(outDir, { recursive: true });

  const sources = listFiles(srcDir).map((name) => ({ name, bytes: fs.readFileSync(path.join(srcDir, name)) }));
  if (!sources.some((s) => s.name === 'index.html')) throw new Error(`${srcDir}: no index.html`);
  if (sources.some((s) => s.name === 'build-info.json')) throw new Error('build-info.json is made by the build');

  // The source digest covers our own files and the lock file that pins the
  // vendored libraries.
  const lockFile = path.join(repoRoot, 'package-lock.json');
  const sourceSHA256 = digestOfFiles([
    ...sources.map((s) => ({ name: `frontend/${s.name}`, bytes: s.bytes })),
    { name: 'package-lock.json', bytes: fs.readFileSync(lockFile) },
  ]);

  const built = new Map();
  const exportNames = new Map(); // the shared rules' export names, found once per build
  for (const { name, bytes } of sources) {
    if (name === 'index.html') {
      const text = bytes.toString('utf8');
      checkText(name, text);
      if (text.split(BUILD_TAG_PLACEHOLDER).length !== 2) {
        throw new Error(`index.html: the build tag placeholder ${BUILD_TAG_PLACEHOLDER} must appear exactly once`);
      }
      const page = joinPageOntoOneLine(text.replace(BUILD_TAG_PLACEHOLDER, `${APP_VERSION}:${sourceSHA256}`));
      // A page without slot placeholders (a test page) carries no application.
      const filled = hasSlots(page) ? await fillSlots({ page, srcDir, repoRoot, webHost, exportNames }) : page;
      built.set(name, Buffer.from(filled, 'utf8'));
    } else if (name === LAN_CORE.file) {
      const text = bytes.toString('utf8');
      checkText(name, text);
      const store = await bundleScript({ srcDir, repoRoot, modules: LAN_CORE.entries, owner: LAN_CORE.file, webHost, exportNames });
      built.set(name, Buffer.from(`${(await minifiedPlainScript(name, text)).trimEnd()}\n${store}\n`, 'utf8'));
    } else if (isAppSource(name)) {
      if (name.endsWith('.js')) checkText(name, bytes.toString('utf8'));
    } else {
      if (/\.(js|json|txt|html)$/.test(name)) checkText(name, bytes.toString('utf8'));
      built.set(name, PLAIN_SCRIPTS.includes(name) ? Buffer.from(await minifiedPlainScript(name, bytes.toString('utf8')), 'utf8') : bytes);
    }
  }
  for (const { from, to } of VENDORED) {
    const bytes = fs.readFileSync(path.join(nodeModules, from));
    built.set(to, bytes);
  }
  if (built.has(NOTICE) && hasSlots(sources.find((s) => s.name === 'index.html').bytes.toString('utf8'))) {
    const parts = [built.get(NOTICE).toString('utf8').trimEnd(), '', 'Compiled into the application\'s own scripts:'];
    for (const { name, from, into } of BUNDLED_LICENSES) {
      const version = JSON.parse(fs.readFileSync(path.join(nodeModules, name, 'package.json'), 'utf8')).version;
      parts.push('', `--- ${name} ${version}, in ${into} ---`, fs.readFileSync(path.join(nodeModules, from), 'utf8').trimEnd());
    }
    built.set(NOTICE, Buffer.from(parts.join('\n') + '\n', 'utf8'));
  }
  built.set(
    SHEETJS_LICENSE.to,
    Buffer.concat([Buffer.from(SHEETJS_LICENSE_HEADING, 'utf8'), fs.readFileSync(path.join(nodeModules, SHEETJS_LICENSE.from))]),
  );

  const sourcePage = sources.find((s) => s.name === 'index.html').bytes.toString('utf8');
  const scriptCount = countInlineScripts(built.get('index.html').toString('utf8'));
  if (hasSlots(sourcePage) && scriptCount !== SLOT_COUNT) throw new Error(`index.html: ${scriptCount} inline scripts, expected ${SLOT_COUNT}`);

  const distSHA256 = digestOfFiles([...built].map(([name, bytes]) => ({ name, bytes })));
  const buildInfo = {
    version: APP_VERSION,
    sourceSHA256,
    distSHA256,
    scripts: scriptCount,
    builtAt: builtAt.toISOString(),
  };
  built.set('build-info.json', Buffer.from(JSON.stringify(buildInfo, null, 2), 'utf8'));

  for (const [name, bytes] of built) {
    const target = path.join(outDir, ...name.split('/'));
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.writeFileSync(target, bytes);
  }
  return { outDir, buildInfo, files: [...built.keys()].sort() };
}

// The phone page: frontend/phone/index.html (styles and markup) with the
// phone app's modules bundled from frontend/phone/main.js, lit-html included,
// into its one inline script, after the line that names the version. It
// keeps two placeholders for whoever serves it: "__APP_VERSION__" and
// "__MAKER_WEB_HOST__", each once. The page is its own: it bundles nothing
// of the clinic application.
const PHONE_SHELL = 'phone/index.html';
const PHONE_ENTRY = 'phone/main.js';
const PHONE_SCRIPT_SLOT = '@QEL_PHONE_SCRIPT@';
const PHONE_INPUTS = /^(.*\/)?(phone\/|node_modules\/lit-html\/)/;
const PHONE_PAGE = 'the phone page';
const LIT_NOTICE = '/* lit-html: Copyright 2017 Google LLC, BSD-3-Clause */';
// Phones are older than the clinic PC's engine: the page keeps to ES2017
// syntax, which iOS 12's Safari and Android's Chrome 69 read, the oldest
// that lit-html's calls run on (toggleAttribute); lit-html's globalThis
// (Safari 12.1) is the window.
const PHONE_TARGET = ['es2017'];

export function phonePageTemplate({ srcDir, repoRoot }) {
  const shell = fs.readFileSync(path.join(srcDir, PHONE_SHELL), 'utf8');
  checkText(PHONE_SHELL, shell);
  if (shell.split(PHONE_SCRIPT_SLOT).length !== 2) {
    throw new Error(`${PHONE_SHELL}: the script placeholder ${PHONE_SCRIPT_SLOT} must appear exactly once`);
  }
  const result = esbuild.buildSync({
    entryPoints: [path.join(srcDir, PHONE_ENTRY)],
    ...inlineScriptOptions(repoRoot),
    target: PHONE_TARGET,
    define: { globalThis: 'window' },
  });
  for (const input of Object.keys(result.metafile.inputs)) {
    if (!PHONE_INPUTS.test(input)) throw new Error(`${PHONE_PAGE}: bundles ${input}; it may use its own modules and lit-html only`);
  }
  const script = LIT_NOTICE + oneLineScript(PHONE_PAGE, result.outputFiles[0].text);
  return shell.replace(PHONE_SCRIPT_SLOT, () => script);
}

// The phone page's copy published on the maker's web host at "/qel/m/" for
// phones outside the clinic: the page that the LAN server fills when it
// serves it, here filled by the build (version, web host), with qel-remote.js
// beside it and loaded ahead of the page's own script. Every "__NAME__" left
// in the page fails the build: published as it is, it would show it.
const PHONE_REMOTE_SCRIPT = 'qel-remote.js';
const PHONE_PLACEHOLDER = /__[A-Z][A-Z0-9_]*__/g;

export function publishedPhonePage(template, { version, webHost }) {
  if (!WEB_HOST.test(String(webHost || ''))) {
    throw new Error(`phone page: the web host ${JSON.stringify(webHost)} is not a host name`);
  }
  checkText(PHONE_PAGE, template);
  const inline = template.split('\n<script>\n');
  if (inline.length !== 2) throw new Error(`${PHONE_PAGE}: expected exactly one inline script, on lines of its own`);
  const page = inline
    .join(`\n<script src="${PHONE_REMOTE_SCRIPT}"></script>\n<script>\n`)
    .replaceAll('__APP_VERSION__', version)
    .replaceAll('__MAKER_WEB_HOST__', webHost);
  const left = [...new Set(page.match(PHONE_PLACEHOLDER) || [])];
  if (left.length) throw new Error(`${PHONE_PAGE}: no value for ${left.join(', ')}`);
  return page;
}

export function buildPublishedPhonePage({ srcDir, repoRoot, outDir, webHost }) {
  const template = phonePageTemplate({ srcDir, repoRoot });
  const page = publishedPhonePage(template, { version: APP_VERSION, webHost });
  fs.rmSync(outDir, { recursive: true, force: true });
  fs.mkdirSync(outDir, { recursive: true });
  fs.writeFileSync(path.join(outDir, 'index.html'), page);
  fs.copyFileSync(path.join(srcDir, PHONE_REMOTE_SCRIPT), path.join(outDir, PHONE_REMOTE_SCRIPT));
  return { outDir, files: ['index.html', PHONE_REMOTE_SCRIPT] };
}

const invokedDirectly = process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url);
if (invokedDirectly) {
  const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  const option = (name) => {
    const at = process.argv.indexOf(name);
    return at > 0 ? process.argv[at + 1] : undefined;
  };
  const outDir = path.resolve(option('--out') || path.join(repoRoot, 'build', 'dist'));
  const srcDir = path.resolve(option('--src') || path.join(repoRoot, 'frontend'));
  const phoneOut = option('--phone-out');
  const webHost = option('--web-host');
  const phonePage = option('--phone-page');
  if (phonePage !== undefined) {
    try {
      const page = phonePageTemplate({ srcDir, repoRoot });
      fs.mkdirSync(path.dirname(path.resolve(phonePage)), { recursive: true });
      fs.writeFileSync(path.resolve(phonePage), page);
      console.log(`phone page built: ${phonePage}`);
    } catch (err) {
      console.error(`phone page build failed: ${err.message}`);
      process.exit(1);
    }
    process.exit(0);
  }
  if ((phoneOut === undefined) !== (webHost === undefined)) {
    console.error('front-end build failed: --phone-out and --web-host go together');
    process.exit(1);
  }
  buildFrontend({ srcDir, outDir, repoRoot, webHost: webHost || '' })
    .then(({ files }) => {
      console.log(`front end built: ${files.length} files in ${outDir}`);
      if (phoneOut === undefined) return;
      const phone = buildPublishedPhonePage({ srcDir, repoRoot, outDir: path.resolve(phoneOut), webHost });
      console.log(`phone page for the web host: ${phone.files.join(', ')} in ${phone.outDir}`);
    })
    .catch((err) => {
      console.error(`front-end build failed: ${err.message}`);
      process.exit(1);
    });
}
