// A report printed on A4 paper through the print service (page/print.js); a print
// that fails is told as a notice, the screen stays as it was.
import { app } from './app.js';
import { messageOf } from './native.js';

export async function printA4(view) {
  try {
    await app.service('print')({ view, kind: 'report', widthMm: 210, heightMm: 297 });
  } catch (err) {
    app.notify(app.t('app.printFailed', { error: messageOf(err) }), 'error');
  }
}
