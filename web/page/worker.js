// The board's thread: the WebAssembly machine, run in slices paced to real
// time x speed, so the page never waits for it. Frames, audio and console
// text go to the page as transferable buffers (moved, not copied).
'use strict';
importScripts('s3cev40.js');

const KEEP_UP = 0.25;           // seconds of lag before the clock is re-based instead of raced
const FRAME_MS = 1000 / 30;     // panel updates to the page
const MAX_SLICE_MS = 12;        // real time per tick before yielding to messages
let M = null, api = null;
let running = true, speed = 1, exitCode = -1;
let r0 = 0, v0 = 0, lastFrame = 0, lastStatus = 0;
let rateReal = 0, rateVirt = 0, ratio = 0, runStartReal = 0;
let audioLevel = null;          // from the worklet: {frames, target}
let recording = null;
let firmware = '/board/zorvel.elf', media = '/board/media';
let seed = 1, autoCalibrate = false;
// With auto-calibration the board boots as fast as it goes until the main
// screen is up (the calibration's end and the 1.5 s the dialogue takes to
// close), then runs at the chosen speed.
const MAIN_SCREEN_AFTER = 1.5;
let fastStart = false, calibratedAt = null;
const pending = [];

const post = (msg, transfer) => postMessage(msg, transfer || []);
const now = () => performance.now();

function bind() {
  const f = (name, ret, args) => M.cwrap(name, ret, args);
  api = {
    start: f('web_start', 'string', ['string', 'string', 'number', 'number']),
    run: f('web_run_us', 'number', ['number']),
    failure: f('web_failure', 'string', []),
    key: f('web_key', null, ['number', 'number']),
    pen: f('web_pen', null, ['number', 'number', 'number', 'number']),
    uart: f('web_uart_send', null, ['string']),
    panel: f('web_panel', 'number', []),
    indicators: f('web_indicators', 'number', []),
    keysDown: f('web_keys_down', 'number', []),
    console: f('web_take_console', 'string', []),
    seconds: f('web_seconds', 'number', []),
    calibrated: f('web_calibration_done', 'number', []),
    instructions: f('web_instructions', 'number', []),
    pullAudio: f('web_pull_audio', 'number', []),
    audioBuffer: f('web_audio_buffer', 'number', []),
    audioRate: f('web_audio_rate', 'number', []),
    runScript: f('web_run_script', 'number', ['string', 'string', 'string', 'string']),
    text: f('web_text', 'string', []),
    screenshot: f('web_screenshot', 'string', ['string']),
    recordStart: f('web_record_start', 'string', ['string']),
    recordStop: f('web_record_stop', null, []),
    profileToggle: f('web_profile_toggle', 'string', ['string']),
    profiling: f('web_profiling', 'number', []),
    importSound: f('web_import_sound', 'string', ['string', 'number', 'string']),
    importPicture: f('web_import_picture', 'string', ['string', 'number', 'string', 'number']),
    copyDir: f('web_copy_dir', 'string', ['string', 'string']),
  };
}

function rebase() {
  r0 = now();
  v0 = api.seconds();
}

// A fresh board with the current firmware and media.
function boot(reason) {
  const error = api.start(firmware, media, seed, autoCalibrate ? 1 : 0);
  if (error) {
    post({ type: 'error', text: error });
    return false;
  }
  exitCode = -1;
  fastStart = autoCalibrate;
  calibratedAt = null;
  post({ type: 'booted', firmware, media, reason });
  rebase();
  rateReal = now();
  rateVirt = 0;
  return true;
}

// --- what the page shows ----------------------------------------------------
function sendConsole() {
  const text = api.console();
  if (text) post({ type: 'console', text });
}

function sendFrame() {
  const levels = new Uint8Array(M.HEAPU8.buffer, api.panel(), 320 * 240).slice();
  post({ type: 'frame', levels, indicators: api.indicators(), keys: api.keysDown() }, [levels.buffer]);
}

function sendAudio() {
  const cap = 8192;
  for (;;) {
    const n = api.pullAudio();
    if (n <= 0) break;
    if (fastStart) continue;  // the boot's silence, faster than it could be played
    const samples = new Int16Array(M.HEAP16.buffer, api.audioBuffer(), 2 * n).slice();
    post({ type: 'audio', rate: api.audioRate() || 15625, samples }, [samples.buffer]);
    if (n < cap) break;
  }
}

function sendStatus(t) {
  if (t - rateReal >= 1000 && running) {
    ratio = (api.seconds() - rateVirt) / ((t - rateReal) / 1000);
    rateReal = t;
    rateVirt = api.seconds();
  }
  post({ type: 'status', seconds: api.seconds(), ratio, running, speed, exitCode,
    instructions: api.instructions() });
}

function serve(t, force) {
  sendConsole();
  sendAudio();
  if (force || t - lastFrame >= FRAME_MS) {
    sendFrame();
    lastFrame = t;
  }
  if (force || t - lastStatus >= 250) {
    sendStatus(t);
    lastStatus = t;
  }
}

// --- running ------------------------------------------------------------------
function runSlice(us) {
  if (exitCode >= 0) return;
  const code = api.run(us);
  if (code >= 0) {
    exitCode = code;
    running = false;
    post({ type: 'stopped', code, text: api.failure() });
  }
}

// At 1x the sound card's clock leads: the worklet's buffer level nudges the
// time base (as the window does), so a card a little fast or slow neither
// drains the buffer nor fills it.
function followAudio() {
  if (speed !== 1 || !audioLevel) return;
  const { frames, target } = audioLevel;
  if (frames < target * 0.8) r0 -= 0.2;
  else if (frames > target * 1.5) r0 += 0.2;
  audioLevel = null;
}

function fastStartOver() {
  if (calibratedAt === null && api.calibrated()) calibratedAt = api.seconds();
  if (calibratedAt === null || api.seconds() < calibratedAt + MAIN_SCREEN_AFTER) return false;
  fastStart = false;
  rebase();
  serve(now(), true);
  post({ type: 'mainScreen', seconds: api.seconds() });
  return true;
}

function tick() {
  const start = now();
  if (fastStart && running && exitCode < 0) {
    while (now() - start < MAX_SLICE_MS && exitCode < 0 && !fastStartOver()) runSlice(2000);
  } else if (running && exitCode < 0) {
    if (speed === 0) {  // as fast as it goes
      while (now() - start < MAX_SLICE_MS && exitCode < 0) runSlice(2000);
      rebase();
    } else {
      followAudio();
      const target = v0 + (start - r0) / 1000 * speed;
      let behind = target - api.seconds();
      if (behind > KEEP_UP * speed) {  // too far behind: no runaway catch-up
        rebase();
        behind = 0;
      }
      while (behind > 0 && now() - start < MAX_SLICE_MS && exitCode < 0) {
        runSlice(Math.min(behind, 0.002) * 1e6);
        behind = target - api.seconds();
      }
    }
  }
  serve(now(), false);
  schedule(running && (speed === 0 || fastStart));
}

// setTimeout clamps to 4 ms when nested; a message port does not.
const channel = new MessageChannel();
channel.port1.onmessage = tick;
function schedule(fast) {
  if (fast) channel.port2.postMessage(0);
  else setTimeout(tick, 2);
}

// --- the page's requests ------------------------------------------------------
function download(path, name, kind) {
  const bytes = M.FS.readFile(path);
  post({ type: 'file', name, kind, bytes }, [bytes.buffer]);
}

function writeUpload(name, bytes) {
  M.FS.mkdirTree('/user');
  const path = '/user/' + name.replace(/[^A-Za-z0-9._-]/g, '_');
  M.FS.writeFile(path, new Uint8Array(bytes));
  return path;
}

// The built-in media stay as they are: imports go into a copy.
function userMedia() {
  if (media !== '/user/media') {
    const error = api.copyDir(media, '/user/media');
    if (error) throw new Error(error);
    media = '/user/media';
  }
  return media;
}

function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const f of M.FS.readdir(d)) {
      if (f === '.' || f === '..') continue;
      const p = d + '/' + f;
      if (M.FS.isDir(M.FS.stat(p).mode)) walk(p);
      else out.push(p);
    }
  };
  try { walk(dir); } catch (e) { /* none */ }
  return out;
}

const handlers = {
  key: (m) => api.key(m.key, m.down ? 1 : 0),
  pen: (m) => api.pen(m.x, m.y, m.down ? 1 : 0, m.moved ? 1 : 0),
  uart: (m) => api.uart(m.text),
  run: () => { running = true; rebase(); rateReal = now(); rateVirt = api.seconds(); },
  pause: () => { running = false; serve(now(), true); },
  step: (m) => { running = false; runSlice((m.ms || 10) * 1000); serve(now(), true); },
  speed: (m) => { speed = m.speed; rebase(); },
  audioLevel: (m) => { audioLevel = m; },
  reset: () => { boot('reset'); running = true; },
  options: (m) => { seed = m.seed ?? seed; autoCalibrate = !!m.autoCalibrate; },
  screenshot: () => {
    const error = api.screenshot('/tmp/screenshot.png');
    if (error) post({ type: 'error', text: 'screenshot: ' + error });
    else download('/tmp/screenshot.png', `s3cev40-${api.seconds().toFixed(3)}s.png`, 'screenshot');
  },
  record: (m) => {
    if (m.on && !recording) {
      const error = api.recordStart('/tmp/recording.wav');
      if (error) post({ type: 'error', text: 'record: ' + error });
      else recording = api.seconds();
    } else if (!m.on && recording !== null) {
      api.recordStop();
      download('/tmp/recording.wav', `s3cev40-${recording.toFixed(3)}s.wav`, 'recording');
      recording = null;
    }
    post({ type: 'recording', on: recording !== null });
  },
  profile: () => {
    const path = '/tmp/profile.txt';
    const line = api.profileToggle(path);
    const on = api.profiling() !== 0;
    if (!on && /written$/.test(line)) {
      const at = api.seconds().toFixed(3);
      download(path, `s3cev40-profile-${at}s.txt`, 'profile');
      download(path + '.folded', `s3cev40-profile-${at}s.folded`, 'profile-folded');
    } else if (!on) {
      post({ type: 'error', text: line });
    }
    post({ type: 'profiling', on });
  },
  firmware: (m) => {
    const path = writeUpload(m.name, m.bytes);
    const before = firmware;
    firmware = path;
    if (!boot('firmware ' + m.name)) {
      firmware = before;
      boot('the previous firmware again');
    }
    running = true;
  },
  sound: (m) => {
    const file = writeUpload(m.name, m.bytes);
    const result = api.importSound(userMedia(), m.track, file);
    report(m.name, result);
  },
  picture: (m) => {
    const file = writeUpload(m.name, m.bytes);
    const result = api.importPicture(userMedia(), m.screen, file, m.raw ? 1 : 0);
    report(m.name, result);
  },
  defaultMedia: () => { media = '/board/media'; boot('the default media'); running = true; },
  script: (m) => {
    const out = '/scenario-out';
    for (const p of listFiles(out)) M.FS.unlink(p);
    const t0 = now();
    let lastSlice = t0;
    M.onSlice = () => {  // progress while the script runs
      const t = now();
      if (t - lastSlice > 100) {
        serve(t, true);
        lastSlice = t;
      }
      return true;
    };
    const code = api.runScript(m.text, 'pasted.scn', out, '');
    M.onSlice = null;
    const message = api.text();
    const files = listFiles(out).map((p) => {
      const bytes = M.FS.readFile(p);
      return { name: p.slice(out.length + 1), bytes };
    });
    exitCode = code === 3 ? 3 : -1;
    running = code !== 3;
    rebase();
    serve(now(), true);
    post({ type: 'script', code, message, seconds: api.seconds(), real: (now() - t0) / 1000, files },
      files.map((f) => f.bytes.buffer));
  },
};

function report(name, result) {
  if (result.startsWith('ok: ')) {
    post({ type: 'note', text: `${name}: ${result.slice(4)}` });
    boot('media ' + name);
    running = true;
  } else {
    post({ type: 'error', text: `zorvel-media: ${result.slice(7)}` });
  }
}

onmessage = (e) => {
  if (!api) {
    pending.push(e.data);
    return;
  }
  handle(e.data);
};

function handle(m) {
  const h = handlers[m.type];
  if (!h) return;
  try {
    h(m);
  } catch (err) {
    post({ type: 'error', text: `${m.type}: ${err.message || err}` });
  }
}

createS3cev40({
  print: (line) => post({ type: 'log', text: line }),
  printErr: (line) => post({ type: 'log', text: line }),
}).then((mod) => {
  M = mod;
  bind();
  // The page's options come first: they decide how the board starts.
  const opts = pending.filter((m) => m.type === 'options');
  opts.forEach(handle);
  if (!boot('start')) return;
  runStartReal = now();
  post({ type: 'ready' });
  pending.filter((m) => m.type !== 'options').forEach(handle);
  pending.length = 0;
  tick();
});
