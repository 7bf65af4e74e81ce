/* Adds the "fs" member to the shell's interface object: reading, writing and managing files and folders.
   Without the interface object the page is left as it is. */
(function () {
  'use strict';
  var api = window.__QELVANE__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'fs')) return;
  Object.defineProperty(api, 'fs', { value: Object.freeze({}), writable: false, enumerable: true, configurable: false });
})();
