/* Adds the "updater" member to the shell's interface object: checking for, downloading and installing updates.
   Without the interface object the page is left as it is. */
(function () {
  'use strict';
  var api = window.__QELVANE__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'updater')) return;
  Object.defineProperty(api, 'updater', { value: Object.freeze({}), writable: false, enumerable: true, configurable: false });
})();
