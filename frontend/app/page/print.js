// Printing a document: it is rendered into #print-area and the body gets the
// class "printing", so the print shows that document alone. In the desktop
// program the native silent print prints the window's page at the document's
// paper size; in a plain browser the browser's print dialog does.
import { app } from '../lib/app.js';
import { native as nativeObject } from '../lib/native.js';
import { withPrintProblemText } from '../lib/print-problem.js';

// Printer names per document kind may be set in meta "printers"
// ({card, report, receipt, label}); without one the system's default printer.
async function printerFor(kind, native) {
  const chosen = (await app.store().get('meta', 'printers'))?.value?.[kind];
  if (typeof chosen === 'string' && chosen.trim()) return chosen;
  const list = JSON.parse(await native.core.invoke('list_printers', {}));
  return typeof list?.default === 'string' ? list.default : '';
}

/* The height in millimetres of the document now in #print-area, laid out
   as wide as its paper (see print()): the area is shown out of sight and
   measured against a ruler 100 mm high drawn in it, so the screen's text
   size (a zoom of the whole page) cancels out whatever unit the engine
   reports sizes in. Rounded up to a whole millimetre. */
function printedHeightMm(area) {
  const ruler = document.createElement('div');
  ruler.className = 'print-ruler';
  area.classList.add('measuring');
  area.append(ruler);
  try {
    const mmPerUnit = 100 / ruler.getBoundingClientRect().height;
    ruler.remove();
    return Math.ceil(area.getBoundingClientRect().height * mmPerUnit);
  } finally {
    ruler.remove();
    area.classList.remove('measuring');
  }
}

// An exact document's page has no margins (the document's own layout
// leaves them). The page's @page margins would otherwise make the web view
// cut the document into pages by the area inside them while it draws on the
// whole paper: a page would hold less than the paper (or more than it, the
// rest lost). Last in the body, so that it comes after every style of the page.
const exactPageStyle = document.createElement('style');
exactPageStyle.textContent = '@page{margin:0}';

// Paper fed after the last line of a roll, so that the cut leaves a margin below it.
const ROLL_FEED_MM = 5;

// print({view: () => template, kind, widthMm, heightMm, exact, roll, pdf})
// -> Promise of the print outcome text; rejects with the reason the print
// failed. An `exact` document (price tags on label sheets) prints a
// millimetre of its layout as a millimetre of paper, on pages without
// margins. A `roll` (receipt paper) is exact, and its page is one page as
// high as the document measures plus the feed, whatever `heightMm` says.
// With `pdf` (a path below Documents) the document is written to that PDF
// file instead of being printed (the desktop program only).
async function print({ view, kind = 'report', widthMm = 0, heightMm = 0, roll = false, exact = roll, pdf = null }) {
  app.setPrintView(view());
  const area = document.getElementById('print-area');
  try {
    // The document is laid out exactly as wide as its paper: the web view
    // scales a page to the width of what it lays out, so it then prints a
    // millimetre as a millimetre, and a roll's height measured here is the
    // height printed.
    if (exact) {
      area.style.width = `${widthMm}mm`;
      document.body.append(exactPageStyle);
    }
    const height = roll ? printedHeightMm(area) + ROLL_FEED_MM : heightMm;
    document.body.classList.add('printing');
    const native = nativeObject();
    if (native?.core?.invoke) {
      // A PDF needs no printer: it is written with the print system down too.
      if (pdf) return await withPrintProblemText(() => native.core.invoke('print_silent', { printer: '', widthMm, heightMm: height, pdf }));
      const printer = await withPrintProblemText(() => printerFor(kind, native));
      if (printer) return await withPrintProblemText(() => native.core.invoke('print_silent', { printer, widthMm, heightMm: height }));
    }
    window.print();
    return 'dialog';
  } finally {
    document.body.classList.remove('printing');
    area.style.width = '';
    exactPageStyle.remove();
    app.setPrintView(null);
  }
}

app.provide('print', print);
