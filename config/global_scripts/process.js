/* Adds the "process" member to the shell's interface object: exiting and restarting the application.
   Without the interface object the page is left as it is. */
(function () {
  'use strict';
  var api = window.__QELVANE__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'process')) return;
  Object.defineProperty(api, 'process', { value: Object.freeze({}), writable: false, enumerable: true, configurable: false });
})();
