(function () {
  if (window.__vlInit) return;
  window.__vlInit = true;
  window.__vlFeedback = false;
  window.__vlPins = {};
  window.__vlSetMode = function (on) { window.__vlFeedback = !!on; };
  function sel(el) {
    if (!el || el === document.body || el === document.documentElement) return 'body';
    var s = el.tagName.toLowerCase();
    if (el.id) return s + '#' + el.id;
    if (typeof el.className === 'string' && el.className) {
      var c = el.className.trim().split(/\s+/).slice(0, 2).join('.');
      if (c) s += '.' + c;
    }
    return s;
  }
  function snippet(el) {
    var t = (el.innerText || el.value || el.alt || (el.getAttribute && el.getAttribute('aria-label')) || '');
    return String(t).trim().replace(/\s+/g, ' ').slice(0, 80);
  }
  function pin(id, x, y, num, pending) {
    var d = document.createElement('div');
    d.dataset.vlid = id;
    d.style.cssText = 'position:absolute;z-index:2147483647;width:24px;height:24px;' +
      'margin:-12px 0 0 -12px;border-radius:50%;color:#fff;' +
      'font:700 13px -apple-system,system-ui,sans-serif;display:flex;' +
      'align-items:center;justify-content:center;box-shadow:0 1px 5px rgba(0,0,0,.45);' +
      'pointer-events:none;background:' + (pending ? '#8a8a8e' : '#e3342f') + ';';
    d.style.left = x + 'px';
    d.style.top = y + 'px';
    d.textContent = num || '';
    document.body.appendChild(d);
    window.__vlPins[id] = d;
  }
  window.__vlFinalize = function (id, num) {
    var d = window.__vlPins[id];
    if (d) { d.style.background = '#e3342f'; d.textContent = num; }
  };
  window.__vlRemove = function (id) {
    var d = window.__vlPins[id];
    if (d) { d.remove(); delete window.__vlPins[id]; }
  };
  window.__vlRenumber = function (m) {
    for (var id in m) {
      var d = window.__vlPins[id];
      if (d) d.textContent = m[id];
    }
  };
  document.addEventListener('click', function (e) {
    // Only the user's own clicks: a click a page script dispatches is not one.
    if (!window.__vlFeedback || !e.isTrusted) return;
    e.preventDefault();
    e.stopPropagation();
    var t = e.target || document.body;
    var id = 'p' + Date.now() + '_' + Math.round(e.clientX) + '_' + Math.round(e.clientY);
    var w = window.innerWidth || 1, h = window.innerHeight || 1;
    var sn = snippet(t);
    pin(id, e.pageX, e.pageY, '', true);
    window.webkit.messageHandlers.vl.postMessage({
      type: 'pin', id: id, x: e.clientX / w, y: e.clientY / h,
      sel: sel(t), snippet: sn, url: location.href
    });
  }, true);
})();
