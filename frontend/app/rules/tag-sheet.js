/*
 * Price-tag sheets: the tag sizes offered, how many fit an A4 sheet (210 x
 * 297 mm less the print margin of 10 mm each side) and the tags laid out
 * sheet by sheet from the rows the user picked.
 */

export const PRINTABLE_MM = Object.freeze({ width: 190, height: 277 });
export const TAG_SIZES = Object.freeze([
  { id: '38x25', widthMm: 38, heightMm: 25 },
  { id: '50x30', widthMm: 50, heightMm: 30 },
  { id: '63x38', widthMm: 63, heightMm: 38 },
  { id: '95x55', widthMm: 95, heightMm: 55 },
]);

export function tagGrid(size) {
  return { columns: Math.floor(PRINTABLE_MM.width / size.widthMm), rows: Math.floor(PRINTABLE_MM.height / size.heightMm) };
}

/* picks: [{product, count}] in the order picked; a count that is not a whole
   number from 1 up gives no tag. Returns the sheets, each a list of products
   (one entry per tag). */
export function layoutSheets(picks, size, { maxTags = 2000 } = {}) {
  const { columns, rows } = tagGrid(size);
  const perSheet = columns * rows;
  const tags = [];
  for (const { product, count } of picks) {
    if (!Number.isSafeInteger(count) || count < 1) continue;
    for (let i = 0; i < count && tags.length < maxTags; i++) tags.push(product);
  }
  const sheets = [];
  for (let i = 0; i < tags.length; i += perSheet) sheets.push(tags.slice(i, i + perSheet));
  return sheets;
}
