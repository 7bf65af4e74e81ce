// The application kernel for feature scripts (slots 2 to 30): screens,
// messages, session, dialogs, printing and the store. The kernel itself is
// bundled once into the first script; features import it from here.
export const app = globalThis.QelApp;
if (!app) throw new Error('QelApp is missing: the kernel must run first');
