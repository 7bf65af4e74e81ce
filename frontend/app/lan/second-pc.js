// Runs in lan-core.js right after the store is published: on a second PC set
// to work on the main PC's records, the page's store becomes the main PC's
// before any screen or start step uses it.
import { readMainPc } from './main-pc-setting.js';
import { mainPcStore } from './main-pc-store.js';

const setting = readMainPc();
if (setting) globalThis.QelStore = mainPcStore(setting);
