// The program's version: asked of the desktop program when it is there,
// otherwise read from the build record served beside the page.
import { native as nativeObject } from '../lib/native.js';

let known = null;

export function appVersion() {
  known ??= (async () => {
    const native = nativeObject();
    if (typeof native?.app?.getVersion === 'function') {
      try {
        const v = await native.app.getVersion();
        if (typeof v === 'string' && v) return v;
      } catch { /* fall back to the build record */ }
    }
    try {
      const response = await fetch('build-info.json', { cache: 'no-store' });
      const info = response.ok ? await response.json() : null;
      return typeof info?.version === 'string' ? info.version : '';
    } catch {
      return '';
    }
  })();
  return known;
}
