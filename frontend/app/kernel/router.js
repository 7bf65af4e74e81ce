// The screen registry and the router. A screen is registered once by its
// feature script; the address is "#/<screen id>/<argument>", so the browser's
// back and forward keys move between screens.

const screens = new Map();

// screen: {id, title: message key or (arg, data) => text,
//          load(arg, {signal}) => Promise of data (optional: what the view shows;
//            a load overtaken by a newer one is aborted through signal and dropped),
//          view(arg, data) => template, drawn from that data only,
//          reloadOn: [kinds] or () => [kinds] (optional: load again after a change of these kinds),
//          nav: {order, icon, label} (optional: listed in the navigation),
//          right: a right of the session the screen needs (optional)}
export function defineScreen(screen) {
  if (!screen || typeof screen.id !== 'string' || !/^[a-z][a-z0-9-]*$/.test(screen.id)) {
    throw new Error('defineScreen: an id of lower-case letters, digits and "-" is needed');
  }
  if (screens.has(screen.id)) throw new Error(`defineScreen: ${screen.id} is defined twice`);
  if (typeof screen.view !== 'function') throw new Error(`defineScreen: ${screen.id} has no view`);
  if ('enter' in screen) throw new Error(`defineScreen: ${screen.id} has enter; a screen loads through load(arg, {signal}) and draws view(arg, data)`);
  if (screen.load !== undefined && typeof screen.load !== 'function') throw new Error(`defineScreen: ${screen.id}: load is not a function`);
  const kinds = screen.reloadOn;
  if (kinds !== undefined && typeof kinds !== 'function' && !(Array.isArray(kinds) && kinds.every((k) => typeof k === 'string'))) {
    throw new Error(`defineScreen: ${screen.id}: reloadOn is a list of record kinds`);
  }
  screens.set(screen.id, Object.freeze({ ...screen }));
}

export const screenById = (id) => screens.get(id) || null;

export const navScreens = () => [...screens.values()].filter((s) => s.nav).sort((a, b) => a.nav.order - b.nav.order);

export function parseRoute(hash) {
  const m = /^#\/([a-z][a-z0-9-]*)(?:\/(.*))?$/.exec(hash || '');
  if (!m) return null;
  let arg = '';
  try { arg = m[2] ? decodeURIComponent(m[2]) : ''; } catch { arg = ''; }
  return { id: m[1], arg };
}

export const routeHash = (id, arg = '') => `#/${id}${arg ? '/' + encodeURIComponent(arg) : ''}`;
