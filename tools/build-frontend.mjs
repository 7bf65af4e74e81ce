// Builds the front end that is embedded into the program: the plain sources of
// frontend/, the two vendored web libraries, their licence text and the build
// record. The result is the folder the asset packer turns into the asset table.
//
//   node tools/build-frontend.mjs [--out DIR]      (default: build/dist)

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const APP_VERSION = '0.20.0';
const BUILD_TAG_PLACEHOLDER = '@QEL_BUILD@';

// Vendored libraries: where each comes from in node_modules and where it lands.
const VENDORED = [
  { from: 'qrcode-generator/dist/qrcode.js', to: 'qrcode.js' },
  { from: 'xlsx/dist/xlsx.full.min.js', to: 'vendor/import/xlsx.js' },
];
const SHEETJS_LICENSE = { from: 'xlsx/LICENSE', to: 'vendor/import/LICENSE-SheetJS.txt' };
const SHEETJS_LICENSE_HEADING =
  'vendor/import/xlsx.js: SheetJS Community Edition, licensed under the Apache License, Version 2.0:\n\n';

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

export function countInlineScripts(html) {
  return (html.match(/<script(?![^>]*\bsrc=)[^>]*>/gi) || []).length;
}

export async function buildFrontend({ srcDir, outDir, repoRoot, builtAt = new Date() }) {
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
  for (const { name, bytes } of sources) {
    if (name === 'index.html') {
      const text = bytes.toString('utf8');
      checkText(name, text);
      if (text.split(BUILD_TAG_PLACEHOLDER).length !== 2) {
        throw new Error(`index.html: the build tag placeholder ${BUILD_TAG_PLACEHOLDER} must appear exactly once`);
      }
      const page = joinPageOntoOneLine(text.replace(BUILD_TAG_PLACEHOLDER, `${APP_VERSION}:${sourceSHA256}`));
      built.set(name, Buffer.from(page, 'utf8'));
    } else {
      if (/\.(js|json|txt|html)$/.test(name)) checkText(name, bytes.toString('utf8'));
      built.set(name, bytes);
    }
  }
  for (const { from, to } of VENDORED) built.set(to, fs.readFileSync(path.join(nodeModules, from)));
  built.set(
    SHEETJS_LICENSE.to,
    Buffer.concat([Buffer.from(SHEETJS_LICENSE_HEADING, 'utf8'), fs.readFileSync(path.join(nodeModules, SHEETJS_LICENSE.from))]),
  );

  const distSHA256 = digestOfFiles([...built].map(([name, bytes]) => ({ name, bytes })));
  const buildInfo = {
    version: APP_VERSION,
    sourceSHA256,
    distSHA256,
    scripts: countInlineScripts(built.get('index.html').toString('utf8')),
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

const invokedDirectly = process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url);
if (invokedDirectly) {
  const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  const outIndex = process.argv.indexOf('--out');
  const outDir = outIndex > 0 ? path.resolve(process.argv[outIndex + 1]) : path.join(repoRoot, 'build', 'dist');
  const srcIndex = process.argv.indexOf('--src');
  const srcDir = srcIndex > 0 ? path.resolve(process.argv[srcIndex + 1]) : path.join(repoRoot, 'frontend');
  buildFrontend({ srcDir, outDir, repoRoot }).then(
    ({ files }) => console.log(`front end built: ${files.length} files in ${outDir}`),
    (err) => {
      console.error(`front-end build failed: ${err.message}`);
      process.exit(1);
    },
  );
}
