'use strict';
// The remote page: pairs this browser once (its device token kept in localStorage), then follows the sign over
// one WebSocket and sends every change as a command. The app applies the editor's rules and answers with the
// stored state, which is what this page shows.
(() => {
  const $ = (id) => document.getElementById(id);
  const tokenKey = 'tavio.remote.token';
  let socket = null;
  let catalogue = null;
  let state = null;
  let textTimer = null;
  let frameURL = null;
  let retry = 500;

  function token() { return localStorage.getItem(tokenKey); }

  function show(view) {
    $('pairView').hidden = view !== 'pair';
    $('controlView').hidden = view !== 'control';
  }

  async function pair(code, name) {
    const response = await fetch('/api/pair', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, cache: 'no-store',
      body: JSON.stringify({ code, name }),
    });
    const body = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(body.error || ('HTTP ' + response.status));
    localStorage.setItem(tokenKey, body.token);
    return body;
  }

  function send(command) {
    if (!socket || socket.readyState !== WebSocket.OPEN) return;
    command.token = token();
    socket.send(JSON.stringify(command));
  }

  function connect() {
    socket = new WebSocket('ws://' + location.host + '/ws');
    socket.binaryType = 'blob';
    socket.onopen = () => { retry = 500; send({ type: 'hello' }); };
    socket.onmessage = (event) => {
      if (typeof event.data !== 'string') { showFrame(event.data); return; }
      const message = JSON.parse(event.data);
      if (message.type === 'error' && message.error === 'unauthorized') {
        localStorage.removeItem(tokenKey);
        socket.onclose = null;
        $('pairError').textContent = 'This device is no longer paired.';
        show('pair');
        return;
      }
      if (message.type === 'error') { $('notice').textContent = message.error; return; }
      if (message.type === 'notice') { $('notice').textContent = message.message; return; }
      if (message.catalogue) fillCatalogue(message.catalogue);
      if (message.device) $('device').textContent = message.device;
      if (message.type === 'state') render(message);
    };
    socket.onclose = () => {
      $('status').textContent = 'Reconnecting…';
      setTimeout(connect, retry);
      retry = Math.min(retry * 2, 8000);
    };
  }

  function showFrame(blob) {
    const url = URL.createObjectURL(blob);
    $('preview').src = url;
    if (frameURL) URL.revokeObjectURL(frameURL);
    frameURL = url;
  }

  function option(select, value, label) {
    const element = document.createElement('option');
    element.value = value;
    element.textContent = label;
    select.appendChild(element);
  }

  function cssColor(c) {
    return `rgba(${Math.round(c.red * 255)}, ${Math.round(c.green * 255)}, ${Math.round(c.blue * 255)}, ${c.opacity})`;
  }

  function fillCatalogue(next) {
    catalogue = next;
    const speed = $('speed');
    speed.min = next.speedMinimum;
    speed.max = next.speedMaximum;
    for (const [id, list] of [['direction', next.directions], ['palette', next.palettes]]) {
      $(id).replaceChildren();
      for (const entry of list) option($(id), entry.value, entry.label);
    }
    const mode = $('mode');
    mode.replaceChildren();
    for (const entry of next.modes) {
      const button = document.createElement('button');
      button.textContent = entry.label;
      button.dataset.value = entry.value;
      button.onclick = () => send({ type: 'change', look: { mode: entry.value } });
      mode.appendChild(button);
    }
    const colors = $('colors');
    colors.replaceChildren();
    next.colors.forEach((color, index) => {
      const button = document.createElement('button');
      button.style.background = cssColor(color);
      button.setAttribute('aria-label', 'Colour ' + (index + 1));
      button.dataset.color = JSON.stringify(color);
      button.onclick = () => send({ type: 'change', look: { textColor: color } });
      colors.appendChild(button);
    });
    const template = $('template');
    template.length = 1;
    for (const entry of next.templates) option(template, entry.id, entry.title);
    const saved = $('saved');
    saved.length = 1;
    for (const entry of next.saved) option(saved, entry.id, entry.title);
  }

  function graphemes(text) {
    if (window.Intl && Intl.Segmenter) return [...new Intl.Segmenter().segment(text)].length;
    return [...text].length;
  }

  function render(next) {
    state = next;
    const look = next.look;
    // The field being typed in keeps what the user types until it is sent.
    if (document.activeElement !== $('text') || textTimer === null) $('text').value = look.text;
    updateCount();
    if (document.activeElement !== $('speed')) $('speed').value = look.speed;
    $('direction').value = look.direction;
    $('palette').value = look.textPalette;
    for (const button of $('mode').children) button.setAttribute('aria-pressed', String(button.dataset.value === look.mode));
    for (const button of $('colors').children) {
      const c = JSON.parse(button.dataset.color);
      const same = ['red', 'green', 'blue', 'opacity'].every((k) => c[k] === look.textColor[k]);
      button.setAttribute('aria-pressed', String(same));
    }
    $('play').textContent = next.isShowingSign ? 'Stop' : 'Play';
    $('pause').textContent = look.scroll ? 'Pause' : 'Resume';
    $('status').textContent = next.isShowingSign ? 'Playing full screen' : 'Not playing';
  }

  function updateCount() {
    if (!catalogue) return;
    const count = graphemes($('text').value);
    $('count').textContent = `${count} / ${catalogue.maxCharacters}`;
    if (count > catalogue.maxCharacters) $('notice').textContent = catalogue.cappedMessage;
  }

  function sendText() {
    clearTimeout(textTimer);
    textTimer = null;
    send({ type: 'change', look: { text: $('text').value } });
  }

  function wire() {
    $('text').addEventListener('input', () => {
      $('notice').textContent = '';
      updateCount();
      clearTimeout(textTimer);
      textTimer = setTimeout(sendText, 250);
    });
    $('text').addEventListener('blur', () => { if (textTimer !== null) sendText(); });
    $('speed').addEventListener('input', () => send({ type: 'change', look: { speed: Number($('speed').value) } }));
    $('direction').addEventListener('change', () => send({ type: 'change', look: { direction: $('direction').value } }));
    $('palette').addEventListener('change', () => send({ type: 'change', look: { textPalette: $('palette').value } }));
    $('play').addEventListener('click', () => {
      if (textTimer !== null) sendText();
      send({ type: state && state.isShowingSign ? 'stop' : 'play' });
    });
    $('pause').addEventListener('click', () => send({ type: state && !state.look.scroll ? 'resume' : 'pause' }));
    $('template').addEventListener('change', () => {
      if ($('template').value) send({ type: 'template', id: $('template').value });
      $('template').value = '';
    });
    $('saved').addEventListener('change', () => {
      if ($('saved').value) send({ type: 'saved', id: $('saved').value });
      $('saved').value = '';
    });
    $('pairForm').addEventListener('submit', async (event) => {
      event.preventDefault();
      $('pairError').textContent = '';
      try {
        await pair($('pairCode').value.replace(/[\s-]/g, ''), $('pairName').value);
        start();
      } catch (error) {
        $('pairError').textContent = error.message;
      }
    });
  }

  async function start() {
    show('control');
    connect();
  }

  async function boot() {
    wire();
    const fragment = new URLSearchParams(location.hash.slice(1));
    const code = fragment.get('pair');
    // The code leaves the address bar at once: it works only once anyway.
    if (code) history.replaceState(null, '', location.pathname);
    if (code && !token()) {
      try {
        await pair(code, defaultName());
      } catch (error) {
        $('pairError').textContent = error.message;
      }
    }
    if (token()) start(); else show('pair');
  }

  function defaultName() {
    const agent = navigator.userAgent;
    if (/iPhone/.test(agent)) return 'iPhone';
    if (/iPad/.test(agent)) return 'iPad';
    if (/Android/.test(agent)) return 'Android phone';
    if (/Mac OS X/.test(agent)) return 'Mac';
    if (/Windows/.test(agent)) return 'Windows PC';
    if (/Linux/.test(agent)) return 'Linux computer';
    return 'Phone';
  }

  boot();
})();
