/* The shell's interface object for the page: the command bridge, events and
   the shell core's modules. The shell wraps this text as a call with the
   bridge key of this run; the key lives only in this closure. */
(function (bridgeKey) {
  'use strict';
  if (window.__QELVANE__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qelvane;

  function toBase64(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(s);
  }

  /* Every call resolves with the command's JSON value or rejects with its
     error value, usually a text. */
  function invoke(cmd, args) {
    if (!handler) return Promise.reject('the command bridge is not available');
    var message = { key: bridgeKey, cmd: String(cmd) };
    if (args instanceof ArrayBuffer) {
      message.bytes = toBase64(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      message.args = args === undefined ? {} : args;
    }
    var text;
    try {
      text = JSON.stringify(message);
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return handler.postMessage(text).then(function (replyText) {
      var reply = JSON.parse(replyText);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }

  /* Events: the page keeps the handlers, by event name and by the id the
     shell gives each listener; the shell records the listeners so that
     events emitted by pages reach the windows that listen. */
  var listeners = new Map();

  function removeHandler(event, id) {
    var set = listeners.get(event);
    if (set) {
      set.delete(id);
      if (set.size === 0) listeners.delete(event);
    }
  }

  /* Resolves with a function that stops listening. */
  function listen(event, handlerFn) {
    if (typeof handlerFn !== 'function') return Promise.reject('listen needs a handler function');
    var name = String(event);
    return invoke('plugin:event|listen', { event: name }).then(function (id) {
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, handlerFn);
      return function () {
        removeHandler(name, id);
        return invoke('plugin:event|unlisten', { event: name, eventId: id });
      };
    });
  }

  function once(event, handlerFn) {
    var off = null;
    var p = listen(event, function (e) {
      if (off) off();
      handlerFn(e);
    });
    return p.then(function (fn) { off = fn; return fn; });
  }

  function deliver(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try {
        entry[1]({ event: event, id: entry[0], payload: payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }

  /* The target is a window label or an object with one ({label: 'main'}). */
  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', {
      target: target, event: String(event), payload: payload === undefined ? null : payload
    });
  }

  function plugin(module, command) {
    return function (args) { return invoke('plugin:' + module + '|' + command, args); };
  }

  function frozen(o) { return Object.freeze(o); }

  /* Commands that take an optional window (or web view) label, the calling
     window's when none is given. */
  function labelled(module, command) {
    return function (label) {
      return invoke('plugin:' + module + '|' + command, label === undefined ? {} : { label: label });
    };
  }

  function onePath(command) {
    return function (path) { return invoke('plugin:path|' + command, { path: path }); };
  }

  function baseFolder(name) {
    return function () { return invoke('plugin:path|resolve_directory', { directory: name }); };
  }

  function bytesOf(data) {
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    return Uint8Array.from(data);
  }

  /* An image the shell holds for the page until close() releases it. */
  function imageOf(rid) {
    return frozen({
      rid: rid,
      rgba: function () {
        return invoke('plugin:image|rgba', { rid: rid }).then(function (v) { return Uint8Array.from(v); });
      },
      size: function () { return invoke('plugin:image|size', { rid: rid }); },
      close: function () { return closeResource(rid); }
    });
  }

  /* Physical pixels are logical ones times the scale factor. */
  function scaled(value, factor) {
    var out = {};
    Object.keys(value).forEach(function (k) { out[k] = typeof value[k] === 'number' ? value[k] * factor : value[k]; });
    return out;
  }

  var windowQueries = {
    title: 'title', theme: 'theme', scaleFactor: 'scale_factor',
    innerPosition: 'inner_position', outerPosition: 'outer_position',
    innerSize: 'inner_size', outerSize: 'outer_size',
    isAlwaysOnTop: 'is_always_on_top', isClosable: 'is_closable', isDecorated: 'is_decorated',
    isEnabled: 'is_enabled', isFocused: 'is_focused', isFullscreen: 'is_fullscreen',
    isMaximizable: 'is_maximizable', isMaximized: 'is_maximized', isMinimizable: 'is_minimizable',
    isMinimized: 'is_minimized', isResizable: 'is_resizable', isVisible: 'is_visible',
    availableMonitors: 'available_monitors', currentMonitor: 'current_monitor',
    primaryMonitor: 'primary_monitor', cursorPosition: 'cursor_position',
    activityName: 'activity_name', sceneIdentifier: 'scene_identifier',
    toggleMaximize: 'internal_toggle_maximize'
  };
  var windowApi = {
    getAllWindows: plugin('window', 'get_all_windows'),
    monitorFromPoint: function (x, y, label) {
      var args = { x: x, y: y };
      if (label !== undefined) args.label = label;
      return invoke('plugin:window|monitor_from_point', args);
    }
  };
  Object.keys(windowQueries).forEach(function (name) { windowApi[name] = labelled('window', windowQueries[name]); });

  function ridOf(x) { return x !== null && typeof x === 'object' ? x.rid : x; }

  function closeResource(rid) { return invoke('plugin:resources|close', { rid: rid }); }

  /* Menus: each menu and item is a resource of the shell, known by its rid.
     An activated item's action hears the menu event ({id, rid, checked}). */
  var menuActions = new Map();
  var menuListening = null;

  function hearMenus() {
    if (!menuListening) {
      menuListening = listen('menu://activated', function (e) {
        var action = menuActions.get(e.payload && e.payload.rid);
        if (action) action(e.payload);
      });
    }
    return menuListening;
  }

  function menuCall(command, args) { return invoke('plugin:menu|' + command, args); }

  /* An item given as options is made first; its kind follows from them. */
  function itemNode(item) {
    if (item !== null && typeof item === 'object' && item.rid === undefined) {
      var kind = item.items ? 'Submenu' : item.item ? 'Predefined' : item.checked !== undefined ? 'Check'
        : item.icon !== undefined ? 'Icon' : 'MenuItem';
      return newMenuNode(kind, item);
    }
    return Promise.resolve(item);
  }

  function itemRids(items) {
    var list = Array.isArray(items) ? items : [items];
    return Promise.all(list.map(itemNode)).then(function (nodes) { return nodes.map(ridOf); });
  }

  function menuOrNull(desc) { return desc ? menuObject(desc) : null; }

  function menuObject(desc) {
    var rid = desc.rid;
    var o = {
      rid: rid, id: desc.id, kind: desc.kind,
      close: function () { menuActions.delete(rid); return closeResource(rid); }
    };
    if (desc.kind === 'Menu' || desc.kind === 'Submenu') {
      o.append = function (items) {
        return itemRids(items).then(function (r) { return menuCall('append', { rid: rid, items: r }); });
      };
      o.prepend = function (items) {
        return itemRids(items).then(function (r) { return menuCall('prepend', { rid: rid, items: r }); });
      };
      o.insert = function (items, position) {
        return itemRids(items).then(function (r) {
          return menuCall('insert', { rid: rid, items: r, position: position });
        });
      };
      o.remove = function (item) { return menuCall('remove', { rid: rid, item: ridOf(item) }); };
      o.removeAt = function (position) { return menuCall('remove_at', { rid: rid, position: position }).then(menuOrNull); };
      o.items = function () {
        return menuCall('items', { rid: rid }).then(function (list) { return list.map(menuObject); });
      };
      o.get = function (id) { return menuCall('get', { rid: rid, id: id }).then(menuOrNull); };
      /* at: {x, y} in the web view's logical pixels; the pointer's place
         when absent. label: the window, the calling one when absent. */
      o.popup = function (at, label) {
        var args = { rid: rid };
        if (at !== undefined) args.at = at;
        if (label !== undefined) args.label = label;
        return menuCall('popup', args);
      };
      o.setAsAppMenu = function () { return menuCall('set_as_app_menu', { rid: rid }); };
      o.setAsWindowMenu = function (label) {
        return menuCall('set_as_window_menu', label === undefined ? { rid: rid } : { rid: rid, label: label });
      };
      o.setAsHelpMenuForNSApp = function () { return menuCall('set_as_help_menu_for_nsapp', { rid: rid }); };
      o.setAsWindowsMenuForNSApp = function () { return menuCall('set_as_windows_menu_for_nsapp', { rid: rid }); };
    }
    if (desc.kind !== 'Menu') {
      o.text = function () { return menuCall('text', { rid: rid }); };
      o.setText = function (text) { return menuCall('set_text', { rid: rid, text: text }); };
      o.isEnabled = function () { return menuCall('is_enabled', { rid: rid }); };
      o.setEnabled = function (enabled) { return menuCall('set_enabled', { rid: rid, enabled: enabled }); };
      o.setAccelerator = function (accelerator) {
        return menuCall('set_accelerator', { rid: rid, accelerator: accelerator === undefined ? null : accelerator });
      };
    }
    if (desc.kind === 'Check') {
      o.isChecked = function () { return menuCall('is_checked', { rid: rid }); };
      o.setChecked = function (checked) { return menuCall('set_checked', { rid: rid, checked: checked }); };
    }
    if (desc.kind === 'Icon') {
      o.setIcon = function (icon) { return menuCall('set_icon', { rid: rid, icon: icon == null ? null : ridOf(icon) }); };
    }
    return frozen(o);
  }

  function newMenuNode(kind, options) {
    options = options || {};
    return itemRids(options.items || []).then(function (items) {
      var args = {};
      Object.keys(options).forEach(function (k) { if (k !== 'action') args[k] = options[k]; });
      args.items = items;
      if (options.icon !== undefined) args.icon = ridOf(options.icon);
      return menuCall('new', { kind: kind, options: args });
    }).then(function (desc) {
      if (typeof options.action !== 'function') return menuObject(desc);
      menuActions.set(desc.rid, options.action);
      return hearMenus().then(function () { return menuObject(desc); });
    });
  }

  function menuKind(kind) {
    return frozen({ new: function (options) { return newMenuNode(kind, options); } });
  }

  /* Tray icons: options {id, icon, menu, title, tooltip, tempDirPath,
     iconAsTemplate, showMenuOnLeftClick}; icon and menu are resources. */
  function trayObject(desc) {
    var rid = desc.rid;
    function call(command, args) {
      args.rid = rid;
      return invoke('plugin:tray|' + command, args);
    }
    return frozen({
      rid: rid, id: desc.id,
      setIcon: function (icon) { return call('set_icon', { icon: icon == null ? null : ridOf(icon) }); },
      setIconAsTemplate: function (asTemplate) { return call('set_icon_as_template', { asTemplate: asTemplate }); },
      setIconWithAsTemplate: function (icon, asTemplate) {
        return call('set_icon_with_as_template', { icon: icon == null ? null : ridOf(icon), asTemplate: asTemplate });
      },
      setMenu: function (menu) { return call('set_menu', { menu: menu == null ? null : ridOf(menu) }); },
      setShowMenuOnLeftClick: function (onLeft) { return call('set_show_menu_on_left_click', { onLeft: onLeft }); },
      setTempDirPath: function (path) { return call('set_temp_dir_path', { path: path === undefined ? null : path }); },
      setTitle: function (title) { return call('set_title', { title: title === undefined ? null : title }); },
      setTooltip: function (tooltip) { return call('set_tooltip', { tooltip: tooltip === undefined ? null : tooltip }); },
      setVisible: function (visible) { return call('set_visible', { visible: visible }); },
      close: function () { return closeResource(rid); }
    });
  }

  var api = {
    app: frozen({
      getName: plugin('app', 'name'),
      getVersion: plugin('app', 'version'),
      getIdentifier: plugin('app', 'identifier'),
      getShellVersion: plugin('app', 'shell_version'),
      getBundleType: plugin('app', 'bundle_type'),
      supportsMultipleWindows: plugin('app', 'supports_multiple_windows'),
      /* Application events come from mobile platforms: on the desktop a
         listener is recorded but never called. Resolves with a function
         that removes it. */
      addListener: function (event, handlerFn) {
        if (typeof handlerFn !== 'function') return Promise.reject('addListener needs a handler function');
        var name = String(event);
        return invoke('plugin:app|register_listener', { event: name }).then(function (id) {
          return function () { return invoke('plugin:app|remove_listener', { event: name, id: id }); };
        });
      }
    }),
    core: frozen({ invoke: invoke }),
    dpi: frozen({
      toPhysical: function (value, factor) { return scaled(value, factor); },
      toLogical: function (value, factor) { return scaled(value, 1 / factor); }
    }),
    event: frozen({ listen: listen, once: once, emit: emit, emitTo: emitTo }),
    image: frozen({
      fromBytes: function (bytes) { return invoke('plugin:image|from_bytes', bytesOf(bytes)).then(imageOf); },
      fromPath: function (path) { return invoke('plugin:image|from_path', { path: path }).then(imageOf); },
      new: function (rgba, width, height) {
        return invoke('plugin:image|new', { rgba: Array.from(bytesOf(rgba)), width: width, height: height })
          .then(imageOf);
      }
    }),
    menu: frozen({
      Menu: frozen({
        new: function (options) { return newMenuNode('Menu', options); },
        default: function () { return menuCall('create_default', {}).then(menuObject); }
      }),
      MenuItem: menuKind('MenuItem'),
      Submenu: menuKind('Submenu'),
      CheckMenuItem: menuKind('Check'),
      IconMenuItem: menuKind('Icon'),
      /* options.item: Separator, Undo, Redo, Cut, Copy, Paste or SelectAll */
      PredefinedMenuItem: menuKind('Predefined')
    }),
    mocks: frozen({}),
    path: frozen({
      basename: function (path, ext) {
        return invoke('plugin:path|basename', ext === undefined ? { path: path } : { path: path, ext: ext });
      },
      dirname: onePath('dirname'),
      extname: onePath('extname'),
      isAbsolute: onePath('is_absolute'),
      normalize: onePath('normalize'),
      join: function () { return invoke('plugin:path|join', { paths: Array.from(arguments) }); },
      resolve: function () { return invoke('plugin:path|resolve', { paths: Array.from(arguments) }); },
      /* directory: a base folder's name ('Document', 'Download', ...);
         path: optional, joined below it. */
      resolveDirectory: function (directory, path) {
        var args = { directory: directory };
        if (path !== undefined) args.path = path;
        return invoke('plugin:path|resolve_directory', args);
      },
      audioDir: baseFolder('Audio'),
      cacheDir: baseFolder('Cache'),
      configDir: baseFolder('Config'),
      dataDir: baseFolder('Data'),
      desktopDir: baseFolder('Desktop'),
      documentDir: baseFolder('Document'),
      downloadDir: baseFolder('Download'),
      homeDir: baseFolder('Home'),
      localDataDir: baseFolder('LocalData'),
      pictureDir: baseFolder('Picture'),
      publicDir: baseFolder('Public'),
      tempDir: baseFolder('Temp'),
      templateDir: baseFolder('Template'),
      videoDir: baseFolder('Video')
    }),
    tray: frozen({
      TrayIcon: frozen({
        new: function (options) {
          var args = {};
          Object.keys(options || {}).forEach(function (k) { args[k] = options[k]; });
          if (args.icon !== undefined) args.icon = ridOf(args.icon);
          if (args.menu !== undefined) args.menu = ridOf(args.menu);
          return invoke('plugin:tray|new', { options: args }).then(trayObject);
        },
        getById: function (id) {
          return invoke('plugin:tray|get_by_id', { id: id }).then(function (d) { return d ? trayObject(d) : null; });
        },
        removeById: function (id) { return invoke('plugin:tray|remove_by_id', { id: id }); }
      })
    }),
    webview: frozen({
      getAllWebviews: plugin('webview', 'get_all_webviews'),
      position: labelled('webview', 'webview_position'),
      size: labelled('webview', 'webview_size'),
      toggleDevtools: labelled('webview', 'internal_toggle_devtools')
    }),
    webviewWindow: frozen({}),
    window: frozen(windowApi)
  };

  Object.defineProperty(window, '__QELVANE__', { value: api, writable: false, configurable: false, enumerable: false });
  /* The native side delivers events through this entry point. */
  Object.defineProperty(window, '__QELVANE_DELIVER__', { value: deliver, writable: false, configurable: false, enumerable: false });
})
