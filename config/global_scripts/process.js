/* Adds the "process" member to the shell's interface object: exiting and restarting the application.
   Without the interface object the page is left as it is. */
(function () {
  'use strict';
  var api = window.__QELVANE__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'process')) return;

  function invoke(command, args) {
    return window.__QELVANE__.core.invoke('plugin:process|' + command, args);
  }

  var processApi = Object.freeze({
    /* Ends the application with the exit code, 0 when none is given. */
    exit: function (code) {
      return invoke('exit', { code: code === undefined || code === null ? 0 : code }).then(function () {});
    },
    /* Starts the application again and ends this run. */
    relaunch: function () {
      return invoke('restart', {}).then(function () {});
    }
  });
  Object.defineProperty(api, 'process', { value: processApi, writable: false, enumerable: true, configurable: false });
})();
