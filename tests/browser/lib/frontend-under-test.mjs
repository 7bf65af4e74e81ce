// Page-test helpers on top of harness.mjs: the page scripts with their
// globals, variants of the built front end, and a page that records errors.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// Page scripts in the order the page loads them, with the global each defines.
export const PAGE_SCRIPTS = [
  { file: 'lan-core.js', global: 'QelImport' },
  { file: 'qrcode.js', global: 'qrcode' },
  { file: 'qel-remote.js', global: 'QelRemote' },
  { file: 'label-i18n.js', global: 'QelLabelI18n' },
  { file: 'catalog.js', global: 'SEED_CATALOG' },
];

// A copy of `dir` in which some files are replaced (content text) or removed
// (content null). Returns { dir, remove }.
export function variantOf(dir, files) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-variant-'));
  fs.cpSync(dir, out, { recursive: true });
  for (const [rel, content] of Object.entries(files)) {
    const target = path.join(out, rel);
    if (content === null) fs.rmSync(target, { force: true });
    else fs.writeFileSync(target, content);
  }
  return { dir: out, remove: () => fs.rmSync(out, { recursive: true, force: true }) };
}

// Opens a new page that records console errors and uncaught page errors.
export async function openRecordedPage(context) {
  const page = await context.newPage();
  const consoleErrors = [];
  const pageErrors = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') consoleErrors.push({ text: msg.text(), url: msg.location().url });
  });
  page.on('pageerror', (err) => pageErrors.push(String(err)));
  return { page, consoleErrors, pageErrors };
}

// The browser asks for /favicon.ico on its own; the test server answers 404
// there (the window's asset lookup never does), so that request is not the page's.
export const isFaviconNoise = (consoleError) => consoleError.url.endsWith('/favicon.ico');
