// The desktop program's interface object (window.__QELVANE__) and what the
// features ask of it. A plain browser has none: every helper here says so
// instead of failing on a missing property.

export const native = () => globalThis.__QELVANE__ ?? null;

// The file commands the application uses, below the user's Documents folder.
const FILE_COMMANDS = ['readFile', 'writeFile', 'readTextFile', 'writeTextFile', 'mkdir', 'exists', 'readDir', 'remove'];
const PATH_COMMANDS = ['documentDir', 'join'];

// True when every file and path command the application uses is there.
export function hasFiles() {
  const n = native();
  return FILE_COMMANDS.every((c) => typeof n?.fs?.[c] === 'function')
    && PATH_COMMANDS.every((c) => typeof n?.path?.[c] === 'function');
}

// A path below Documents from its parts ("Quelvane", "backups", name).
export async function documentPath(...parts) {
  const { path } = native();
  return path.join(await path.documentDir(), ...parts);
}

// Whether print's answer says a printer took the job ("printed:{printer}");
// a plain browser's print dialog ("dialog") says nothing of the kind.
export const printedOnPrinter = (answer) => typeof answer === 'string' && answer.startsWith('printed:');

// The text of a failure, whether the program rejected with an Error or a string.
export const messageOf = (err) => String(err?.message || err);

// Lets the page draw and answer clicks between steps of a long job.
export const pause = () => new Promise((resolve) => { setTimeout(resolve, 0); });
