// Line icons of the interface, drawn as inline SVG so that they never depend
// on an emoji font (many clinic PCs have none). 24 x 24 grid, stroked with the
// text colour; `icon(name)` gives the <svg> for a `.ic` span, nothing for an
// unknown name.
import { svg, nothing } from '../lib/lit.js';

const PATHS = {
  home: 'M3 11l9-8 9 8M5 9.5V21h5v-6h4v6h5V9.5',
  paw: 'M12 13c-3 0-5.5 3.2-5.5 5.3 0 1.6 1.3 2.2 2.6 2.2 1.1 0 1.9-.6 2.9-.6s1.8.6 2.9.6c1.3 0 2.6-.6 2.6-2.2 0-2.1-2.5-5.3-5.5-5.3zM5 8.5a2 2.5 0 1 0 .1 0zM19 8.5a2 2.5 0 1 0 .1 0zM9 3.5a2 2.5 0 1 0 .1 0zM15 3.5a2 2.5 0 1 0 .1 0z',
  queue: 'M9 4h6v3H9zM7 5.5H5V21h14V5.5h-2M8.5 11h7M8.5 15h7',
  calendar: 'M4 6h16v15H4zM4 10h16M8 3v5M16 3v5M8 14h3M13 14h3M8 17.5h3',
  user: 'M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21c0-4 3.6-6.5 8-6.5s8 2.5 8 6.5',
  save: 'M5 3h11l4 4v14H5zM8 3v5h7V3M8 21v-7h8v7',
  import: 'M12 3v12M7 10l5 5 5-5M4 17v4h16v-4',
  settings: 'M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1',
  info: 'M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 11v6M12 7.5v.5',
  plus: 'M12 5v14M5 12h14',
  search: 'M10.5 17a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13zM15.5 15.5L20 20',
  stethoscope: 'M6 3v6a4 4 0 0 0 8 0V3M10 13v3a4 4 0 0 0 8 0v-2M18 14a2 2 0 1 0 0-4 2 2 0 0 0 0 4z',
  syringe: 'M18 2l4 4M20 4l-9.5 9.5M14 5l5 5M16 7L7 16l-3 1 1-3 9-9M7 16l-4 4',
  thermometer: 'M10 14.5V5a2 2 0 1 1 4 0v9.5a4 4 0 1 1-4 0zM12 11v6',
  bed: 'M3 19V6M3 14h18v5M21 14v-2a3 3 0 0 0-3-3h-7v5M7 11.5a1.5 1.5 0 1 0 0-.1',
  bell: 'M6 16V11a6 6 0 1 1 12 0v5l2 2H4zM10 20a2 2 0 0 0 4 0',
  cart: 'M3 4h2.5l2.2 11h10.6L20.5 7H7M9.5 20a1.2 1.2 0 1 0 .1 0zM17 20a1.2 1.2 0 1 0 .1 0z',
  receipt: 'M6 3h12v18l-2-1.5-2 1.5-2-1.5-2 1.5-2-1.5L6 21zM9 8h6M9 12h6M9 16h4',
};

export const ICON_NAMES = Object.freeze(Object.keys(PATHS));

export function icon(name) {
  const d = Object.hasOwn(PATHS, name) ? PATHS[name] : '';
  if (!d) return nothing;
  return svg`<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8"
    stroke-linecap="round" stroke-linejoin="round" focusable="false"><path d=${d}></path></svg>`;
}
