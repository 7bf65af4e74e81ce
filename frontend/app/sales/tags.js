// Price-tag sheets (.v18-*): pick products with how many tags of each
// (.v18-pick), choose the tag size, see the sheets (.v18-prev) and print
// them on A4. Each tag (.v18-tag) carries the name, unit, price and the
// product's barcode drawn as SVG by JsBarcode.
import JsBarcode from 'jsbarcode';
import { html, nothing, ref } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { messageOf, printedOnPrinter } from '../lib/native.js';
import { TAG_SIZES, layoutSheets } from '../rules/tag-sheet.js';
import { formatBaht } from '../rules/money.js';

const { t } = app;

const ui = { counts: new Map(), size: TAG_SIZES[1].id, filter: '' };
const svgs = new Map(); // barcode text -> its drawn <svg>, made once

async function load() {
  const products = (await app.store().query('products', 'name', null, { limit: 5000 })).filter((p) => !p.retired);
  return { products };
}

// The barcode as an SVG element (Code 128), or null when the text cannot be drawn.
function barcodeSvg(code) {
  if (!svgs.has(code)) {
    let svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    try {
      JsBarcode(svg, code, { format: 'CODE128', displayValue: false, margin: 0, height: 40, width: 1.4 });
    } catch {
      svg = null;
    }
    svgs.set(code, svg);
  }
  // the same code on many tags: each tag gets its own copy of the drawing
  return svgs.get(code)?.cloneNode(true) ?? null;
}

function tagView(p) {
  const code = (p.barcodes || [])[0] || '';
  const svg = code ? barcodeSvg(code) : null;
  return html`<div class="v18-tag">
    <div class="n">${p.name}</div>
    <div class="u">${p.unit}</div>
    <div class="p">${formatBaht(p.priceSatang)}</div>
    ${svg ?? nothing}
    ${code ? html`<div class="c">${code}</div>` : nothing}
  </div>`;
}

const sizeOf = () => TAG_SIZES.find((s) => s.id === ui.size) ?? TAG_SIZES[1];

function sheetsOf(products) {
  const picks = products.filter((p) => ui.counts.has(p.id)).map((p) => ({ product: p, count: ui.counts.get(p.id) }));
  return layoutSheets(picks, sizeOf());
}

const sheetsView = (sheets) => sheets.map((tags) => html`<div class="v18-sheet tag-${sizeOf().id}">${tags.map(tagView)}</div>`);

/* The preview draws the sheets smaller, whole, so that a sheet fits the
   width of its box whatever the window's width and the text size: the
   sheets' zoom is the box's inner width over a sheet's width, worked out
   after each drawing and when the box changes size. */
const fitObserver = new ResizeObserver((entries) => entries.forEach((entry) => fitSheets(entry.target)));

function fitSheets(box) {
  const sheet = box.querySelector('.v18-sheet');
  if (!sheet) return;
  // A sheet's width is read from an unzoomed copy of its box beside the
  // sheets, so that both widths are read under the same zoom: engines
  // differ in how they report the size of a zoomed element.
  const ruler = document.createElement('div');
  ruler.className = sheet.className;
  ruler.style.cssText = 'zoom:1;height:0;visibility:hidden;position:absolute';
  box.append(ruler);
  const natural = ruler.getBoundingClientRect().width;
  ruler.remove();
  const room = box.getBoundingClientRect().width;
  const fit = natural > 0 ? Math.min(1, room / natural).toFixed(4) : '1';
  if (box.style.getPropertyValue('--v18-fit') !== fit) box.style.setProperty('--v18-fit', fit);
}

// Called with the sheets' box after every drawing of the preview.
function fitAfterDrawing(box) {
  if (!box) return;
  fitObserver.observe(box);
  requestAnimationFrame(() => fitSheets(box));
}

async function printSheets(sheets) {
  try {
    const answer = await app.service('print')({ view: () => html`${sheetsView(sheets)}`, kind: 'report', widthMm: 210, heightMm: 297, exact: true });
    if (printedOnPrinter(answer)) app.notify(t('tags.printed'));
  } catch (err) {
    app.notify(t('app.printFailed', { error: messageOf(err) }), 'error');
  }
}

function setCount(id, text) {
  const n = /^\d{1,4}$/.test(text.trim()) ? Number(text.trim()) : 0;
  if (n > 0) ui.counts.set(id, n);
  else ui.counts.delete(id);
  app.refresh();
}

function view(arg, { products }) {
  const needle = ui.filter.trim().toLowerCase();
  const shown = needle ? products.filter((p) => p.name.toLowerCase().includes(needle) || (p.barcodes || []).some((b) => b.includes(needle))) : products;
  const sheets = sheetsOf(products);
  return html`<div class="grid g2">
    <div class="card">
      <div class="card-h"><h3>${t('tags.pick')}</h3></div>
      <input class="inp" id="tagFind" placeholder=${t('tags.find')} aria-label=${t('tags.find')} .value=${ui.filter}
        @input=${(e) => { ui.filter = e.target.value; app.refresh(); }}>
      ${shown.slice(0, 200).map((p) => html`<label class="v18-pick" data-product=${p.id}>
        <span>${p.name} <span class="muted">${formatBaht(p.priceSatang)} / ${p.unit}</span></span>
        <input class="inp" inputmode="numeric" aria-label=${t('tags.count', { name: p.name })} .value=${String(ui.counts.get(p.id) ?? '')}
          @input=${(e) => setCount(p.id, e.target.value)}></label>`)}
    </div>
    <div class="card">
      <div class="card-h"><h3>${t('tags.preview', { count: sheets.length })}</h3>
        <select class="inp" id="tagSize" aria-label=${t('tags.size')} @change=${(e) => { ui.size = e.target.value; app.refresh(); }}>
          ${TAG_SIZES.map((s) => html`<option value=${s.id} ?selected=${s.id === ui.size}>${t('tags.sizeOption', { w: s.widthMm, h: s.heightMm })}</option>`)}
        </select></div>
      <div class="v18-prev">${sheets.length ? html`<div class="v18-sheets" ${ref((box) => fitAfterDrawing(box))}>${sheetsView(sheets)}</div>`
        : html`<div class="empty">${t('tags.none')}</div>`}</div>
      <div class="modal-foot"><button type="button" class="btn btn-primary" id="tagPrint" ?disabled=${!sheets.length}
        @click=${() => printSheets(sheets)}>${t('tags.print')}</button></div>
    </div>
  </div>`;
}

app.defineScreen({
  id: 'tags',
  nav: { order: 64, icon: 'plus', label: 'tags.nav' },
  right: 'sales',
  title: 'tags.title',
  load,
  view,
  reloadOn: ['products'],
});
