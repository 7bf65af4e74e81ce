// How the clinic's texts are compared when looking a name up: composed the
// same way (NFC) and without case, so that a name typed, pasted or read from
// a spreadsheet is found as the one stored. The global search folds both the
// rows and what is typed with it; an import asks with it whether a pet is
// one the owner already has.
export const fold = (text) => String(text ?? '').normalize('NFC').toLowerCase();

// A name as compared: two names with the same key are the same name.
export const nameKey = (text) => fold(text).trim();
