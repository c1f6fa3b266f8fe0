// The page's side of the preview's message handler "vl": the page script posts
// through window.webkit.messageHandlers.vl.postMessage(m); the messages wait
// until the web channel is up and then go to the preview's bridge object.
(function () {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vl) return;
  var queue = [];
  var target = null;
  function flush() {
    while (target && queue.length) target.post(queue.shift());
  }
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.vl = {
    postMessage: function (m) { queue.push(m); flush(); }
  };
  // The transport may come a little after the document: wait for it.
  var tries = 0;
  function connect() {
    if (typeof qt !== 'undefined' && qt.webChannelTransport && typeof QWebChannel !== 'undefined') {
      new QWebChannel(qt.webChannelTransport, function (channel) {
        target = channel.objects.vl || null;
        flush();
      });
    } else if (++tries < 200) {
      setTimeout(connect, 10);
    }
  }
  connect();
})();
