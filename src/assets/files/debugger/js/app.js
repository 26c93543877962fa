// The debugger page: one WebSocket to the program that served it, commands
// as {"Type", "Args"} and replies as {"Type", "Payload", "Ok"}.
(function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const hex = (v, n) => (v >>> 0).toString(16).toUpperCase().padStart(n, '0');
  const params = new URLSearchParams(location.search);
  // ?attach=n opens slot n-1; slot 0 by default.
  const attach = params.has('attach') ? Math.max(0, parseInt(params.get('attach'), 10) - 1 || 0) : 0;
  let socket = null;
  let lastFrame = Date.now();

  function send(type, args) {
    if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send(JSON.stringify({ Type: type, Args: args || [] }));
    }
  }

  function showState(s) {
    if (!s) return;
    $('reg-pc').textContent = hex(s.PC, 4);
    $('reg-a').textContent = hex(s.A, 2);
    $('reg-x').textContent = hex(s.X, 2);
    $('reg-y').textContent = hex(s.Y, 2);
    $('reg-sp').textContent = hex(s.SP, 4);
    $('reg-p').textContent = hex(s.P, 2);
    $('reg-cc').textContent = String(s.CC);
    const names = 'NV-BDIZC';
    let flags = '';
    for (let i = 0; i < 8; i++) flags += (s.P & (0x80 >> i)) ? names[i] : '.';
    $('reg-flags').textContent = flags;
  }

  function showDecode(list) {
    const pre = $('dasm');
    pre.textContent = '';
    const pc = parseInt($('reg-pc').textContent, 16);
    let marked = false;
    for (const d of (list && list.Instructions) || []) {
      const line = document.createElement('div');
      const bytes = (d.Bytes || []).map((b) => hex(b, 2)).join(' ');
      line.textContent = hex(d.Address, 4) + ': ' + bytes.padEnd(9) + '  ' + d.Instruction;
      if (d.Historic) line.className = 'historic';
      else if (!marked && d.Address === pc) { line.className = 'current'; marked = true; }
      pre.appendChild(line);
    }
  }

  function bpText(b) {
    const parts = [];
    if (b.Disabled) parts.push('OFF=1');
    if (b.Ephemeral) parts.push('EPH=1');
    const keys = [['ValuePC', 'PC', 4], ['ValueA', 'A', 2], ['ValueX', 'X', 2], ['ValueY', 'Y', 2],
      ['ValueSP', 'SP', 4], ['ValueP', 'P', 2], ['WriteAddress', 'WA', 4], ['WriteValue', 'WV', 2],
      ['ReadAddress', 'RA', 4], ['ReadValue', 'RV', 2]];
    for (const [k, name, n] of keys) if (b[k] !== null && b[k] !== undefined) parts.push(name + '=$' + hex(b[k], n));
    if (b.MaxCount !== null && b.MaxCount !== undefined) parts.push('MAXCNT=' + b.MaxCount + ' (' + b.Counter + ')');
    if (b.Action) parts.push('ACTID=' + (b.Action.Type || 0));
    return parts.join(' ');
  }

  function showBreakpoints(list) {
    const ul = $('bp-list');
    ul.textContent = '';
    ((list && list.Breakpoints) || []).forEach((b, i) => {
      const li = document.createElement('li');
      li.textContent = bpText(b) + ' ';
      if (b.Disabled) li.className = 'off';
      const toggle = document.createElement('button');
      toggle.textContent = b.Disabled ? 'enable' : 'disable';
      toggle.onclick = () => send(b.Disabled ? 'enbp' : 'disbp', [String(i + 1)]);
      const remove = document.createElement('button');
      remove.textContent = 'remove';
      remove.onclick = () => send('clrbp', [String(i + 1)]);
      li.append(toggle, remove);
      ul.appendChild(li);
    });
  }

  function showMemory(m) {
    const lines = [];
    for (let i = 0; i < m.Memory.length; i += 16) {
      lines.push(hex(m.Address + i, 4) + ': ' + m.Memory.slice(i, i + 16).map((b) => hex(b, 2)).join(' '));
    }
    $('mem-view').textContent = lines.join('\n');
  }

  function showSwitches(p) {
    const ul = $('switch-list');
    ul.textContent = '';
    for (const sw of (p && p.Switches) || []) {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.textContent = sw.Name + (sw.Enabled ? ' on' : ' off');
      b.onclick = () => send('toggle-switch', [sw.Name]);
      li.appendChild(b);
      ul.appendChild(li);
    }
  }

  function showHeat(map) {
    const grid = $('heat-grid');
    grid.textContent = '';
    (map || []).forEach((v, page) => {
      const cell = document.createElement('span');
      cell.title = '$' + hex(page, 2) + '00: ' + v;
      cell.style.background = 'rgb(' + ((v >> 4) * 17) + ',0,' + ((v & 15) * 17) + ')';
      grid.appendChild(cell);
    });
  }

  function showSettings(c) {
    const names = {
      CPUInstructionBacklog: 'cpu-backlog-lines', CPUInstructionLookahead: 'cpu-lookahead-lines',
      CPUStateInterval: 'cpu-update-ms', ScreenRefreshMS: 'screen-refresh-ms', CPURecordTiming: 'cpu-record-timing',
      FullCPURecord: 'cpu-full-record', BreakOnIllegalOp: 'cpu-break-ill', BreakOnBRK: 'cpu-break-brk',
      SaveSettingsOnSubmit: 'save-on-submit',
    };
    const table = $('settings-table');
    table.textContent = '';
    for (const [key, name] of Object.entries(names)) {
      const tr = document.createElement('tr');
      const th = document.createElement('th');
      th.textContent = key;
      const td = document.createElement('td');
      const input = document.createElement('input');
      if (typeof c[key] === 'boolean') {
        input.type = 'checkbox';
        input.checked = c[key];
        input.onchange = () => send('set-val', [name, input.checked ? '1' : '0']);
      } else {
        input.size = 6;
        input.value = String(c[key]);
        input.onchange = () => send('set-val', [name, input.value]);
      }
      td.appendChild(input);
      tr.append(th, td);
      table.appendChild(tr);
    }
  }

  function showRewind(r) {
    $('rewind-state').textContent = r.Enabled
      ? (r.CanForward ? 'playing ' + (r.Backwards ? 'backwards ' : '') + 'x' + r.TimeFactor : 'recording')
      : 'off';
  }

  const handlers = {
    // Attaching pauses the CPU; its state comes with the pause's answer.
    'attach-response': (m) => { $('slot').textContent = 'slot ' + (m.Payload + 1); send('pause'); send('listbp'); },
    'state-response': (m) => showState(m.Payload),
    'pause-response': (m) => { showState(m.Payload); $('status').textContent = 'paused'; },
    'step-response': (m) => showState(m.Payload),
    'cpu-flag-response': (m) => showState(m.Payload),
    'continue-response': () => { $('status').textContent = 'running'; $('break-message').textContent = ''; },
    'decode-response': (m) => showDecode(m.Payload),
    'break-response': (m) => { $('break-message').textContent = m.Payload; },
    'listbp-response': (m) => showBreakpoints(m.Payload),
    'memory-response': (m) => showMemory(m.Payload),
    'screen-update-response': (m) => { $('screen').src = m.Payload + '?' + Date.now(); },
    'switch-video-response': (m) => showSwitches(m.Payload),
    'getstack-response': (m) => {
      $('stack-view').textContent = (m.Payload.Values || []).map((b) => hex(b, 2)).join(' ');
    },
    'heatmap-response': (m) => showHeat(m.Payload),
    'live-rewind-response': (m) => showRewind(m.Payload),
    'get-settings-response': (m) => showSettings(m.Payload),
    'memsearch-response': (m) => {
      $('search-result').textContent = 'found at $' + hex(m.Payload.FoundAddr, 4);
      $('mem-address').value = '$' + hex(m.Payload.FoundAddr, 4);
      send('memory', [$('mem-address').value, '256', m.Payload.Aux ? '1' : '0']);
    },
    'memset-response': (m) => { $('search-result').textContent = m.Payload; },
    'state-save-response': (m) => { $('transfer-result').textContent = m.Payload; },
    'debug-message': (m) => { $('break-message').textContent = m.Payload; },
  };

  function connect() {
    socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/api/websocket/debug');
    socket.onopen = () => {
      $('status').textContent = 'connected';
      send('attach', [String(attach)]);
      send('get-settings');
    };
    socket.onclose = () => { $('status').textContent = 'disconnected'; };
    socket.onmessage = (e) => {
      lastFrame = Date.now();
      let m = null;
      try { m = JSON.parse(e.data); } catch (err) { return; }
      if (!m || !m.Type) return;  // the null frame of a detach
      if (!m.Ok) {
        // Generic "error" replies (to pings) are not worth showing.
        if (m.Type !== 'error') $('break-message').textContent = String(m.Payload);
        return;
      }
      const h = handlers[m.Type];
      if (h) h(m);
    };
  }

  $('btn-pause').onclick = () => send('pause');
  $('btn-continue').onclick = () => send('continue');
  $('btn-step').onclick = () => send('step');
  $('btn-step-over').onclick = () => send('step-over');
  $('btn-step-out').onclick = () => send('step-out');
  $('btn-detach').onclick = () => { send('detach'); setTimeout(() => window.close(), 1000); };
  $('bp-form').onsubmit = (e) => {
    e.preventDefault();
    const args = $('bp-input').value.trim().split(/\s+/).filter((s) => s.length > 0);
    if (args.length > 0) send('setbp', args);
  };
  $('btn-bp-clear').onclick = () => send('clrbp', ['*']);
  $('mem-form').onsubmit = (e) => { e.preventDefault(); send('memory', [$('mem-address').value, '256']); };
  let lastFound = '$0000';
  $('search-form').onsubmit = (e) => {
    e.preventDefault();
    const values = $('search-pattern').value.trim().split(/\s+/).filter((v) => v.length > 0);
    const from = $('search-result').textContent.startsWith('found at ') ? lastFound : '$0000';
    send('memsearch', [from, $('search-aux').checked ? '1' : '0', ...values]);
  };
  handlers['memsearch-response'] = ((show) => (m) => { lastFound = '$' + hex(m.Payload.FoundAddr, 4); show(m); })(
    handlers['memsearch-response']);
  $('poke-form').onsubmit = (e) => {
    e.preventDefault();
    send('memset', [$('poke-address').value, $('poke-value').value, '0', $('poke-lock').checked ? '1' : '0']);
  };
  $('btn-stack').onclick = () => send('getstack', ['256']);
  $('btn-heat-set').onclick = () => send('set-heatmap', [$('heat-mode').value]);
  $('btn-heat-get').onclick = () => send('get-heatmap');
  const rewind = { 'btn-rw-on': ['set', 'true'], 'btn-rw-off': ['set', 'false'], 'btn-rw-back': ['back'],
    'btn-rw-forwards': ['forwards'], 'btn-rw-1x': ['forwards1x'], 'btn-rw-resume': ['resume'],
    'btn-rw-cpu': ['resume-cpu-paused'] };
  for (const [id, args] of Object.entries(rewind)) $(id).onclick = () => send('live-rewind', args);
  // Resume goes live where the playback stands and runs the CPU on from
  // there ("Resume paused" keeps it paused).
  $('btn-rw-resume').onclick = () => { send('live-rewind', ['resume']); send('continue'); };
  // One second back: jumps of 10 for a second.
  $('btn-rw-jump-back').onclick = () => send('live-rewind', ['jump', '10']);
  $('btn-state-save').onclick = () => send('state-save');
  $('load-form').onsubmit = (e) => {
    e.preventDefault();
    const file = $('load-file').files[0];
    if (!file) return;
    const route = $('load-asm').checked ? '/api/debug/asm/upload' : '/api/debug/upload';
    fetch(route, { method: 'POST', headers: { 'X-LoadAddress': $('load-address').value }, body: file })
      .then((r) => r.text().then((t) => { $('transfer-result').textContent = r.status + ' ' + t; }));
  };
  $('download-form').onsubmit = (e) => {
    e.preventDefault();
    window.open('/api/debug/download/' + $('download-mode').value + '/' +
      encodeURIComponent($('download-address').value) + '/' + encodeURIComponent($('download-size').value));
  };
  // Keeps an idle connection known to be alive.
  setInterval(() => { if (Date.now() - lastFrame > 5000) send('ping'); }, 5000);
  connect();
})();
