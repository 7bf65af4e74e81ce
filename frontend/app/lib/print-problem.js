// What a failed print or cash-drawer call tells the user. The desktop
// program cannot read the computer's printers when the print system is not
// running (no scheduler to ask): every print and the drawer fail alike, and
// its words name the system call ("Bad file descriptor"), not what to do.
// Said instead: the printing system is not running, what to do, and that a
// receipt can still be saved as PDF below Documents.
import { app } from './app.js';
import { messageOf } from './native.js';

const PRINTERS_UNREADABLE = 'อ่านรายชื่อเครื่องพิมพ์ไม่ได้';

export const printSystemDown = (err) => messageOf(err).startsWith(PRINTERS_UNREADABLE);

// The text to show for a print or drawer failure.
export const printProblemText = (err) => (printSystemDown(err) ? app.t('print.systemDown') : messageOf(err));

// Runs a call of the print system; its failure comes back as an Error with the text to show.
export async function withPrintProblemText(work) {
  try {
    return await work();
  } catch (err) {
    throw new Error(printProblemText(err));
  }
}
