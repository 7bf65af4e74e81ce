// The screen registry and the router. A screen is registered once by its
// feature script; the address is "#/<screen id>/<argument>", so the browser's
// back and forward keys move between screens.

const screens = new Map();

// screen: {id, title: message key or (arg) => text, view(arg) => template,
//          enter(arg) => Promise (optional: load what the view shows),
//          nav: {order, icon, label} (optional: listed in the navigation),
//          right: a right of the session the screen needs (optional)}
export function defineScreen(screen) {
  if (!screen || typeof screen.id !== 'string' || !/^[a-z][a-z0-9-]*$/.test(screen.id)) {
    throw new Error('defineScreen: an id of lower-case letters, digits and "-" is needed');
  }
  if (screens.has(screen.id)) throw new Error(`defineScreen: ${screen.id} is defined twice`);
  if (typeof screen.view !== 'function') throw new Error(`defineScreen: ${screen.id} has no view`);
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
