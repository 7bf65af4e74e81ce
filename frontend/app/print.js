// Printing a document: it is rendered into #print-area and the body gets the
// class "printing", so the print shows that document alone. In the desktop
// program the native silent print prints the window's page at the document's
// paper size; in a plain browser the browser's print dialog does.
import { app } from './lib/app.js';
import { native as nativeObject } from './lib/native.js';
import { withPrintProblemText } from './lib/print-problem.js';

// Printer names per document kind may be set in meta "printers"
// ({card, report, receipt, label}); without one the system's default printer.
async function printerFor(kind, native) {
  const chosen = (await app.store().get('meta', 'printers'))?.value?.[kind];
  if (typeof chosen === 'string' && chosen.trim()) return chosen;
  const list = JSON.parse(await native.core.invoke('list_printers', {}));
  return typeof list?.default === 'string' ? list.default : '';
}

// print({view: () => template, kind, widthMm, heightMm, pdf}) -> Promise of
// the print outcome text; rejects with the reason the print failed. With
// `pdf` (a path below Documents) the document is written to that PDF file
// instead of being printed (the desktop program only).
async function print({ view, kind = 'report', widthMm = 0, heightMm = 0, pdf = null }) {
  app.setPrintView(view());
  document.body.classList.add('printing');
  try {
    const native = nativeObject();
    if (native?.core?.invoke) {
      // A PDF needs no printer: it is written with the print system down too.
      if (pdf) return await withPrintProblemText(() => native.core.invoke('print_silent', { printer: '', widthMm, heightMm, pdf }));
      const printer = await withPrintProblemText(() => printerFor(kind, native));
      if (printer) return await withPrintProblemText(() => native.core.invoke('print_silent', { printer, widthMm, heightMm }));
    }
    window.print();
    return 'dialog';
  } finally {
    document.body.classList.remove('printing');
    app.setPrintView(null);
  }
}

app.provide('print', print);
