// The page: draws what the board's worker sends (panel, LEDs, 7-segment
// digit, console, status), plays its audio through an AudioWorklet, and
// sends the user's input back. window.s3cev40 holds counters for tests.
'use strict';

const KEY_MAP = '1234qwerasdfzxcv';  // the window's keyboard map: key codes 0-15
const TRACKS = [[0, 'Subida'], [1, 'Laser'], [4, 'Organo'], [5, 'Bajo'], [6, 'Arpa'], [7, 'Solo'],
  [8, 'Cuerda'], [9, 'Grave'], [10, 'Charl.'], [11, 'Plato'], [12, 'Bombo'], [13, 'Conga'],
  [14, 'Palmas'], [15, 'Maraca']];
const EXIT_MEANING = { 0: 'the run ended as asked', 1: 'an expectation failed', 2: 'bad usage or unreadable input',
  3: 'the firmware stopped', 4: 'a wait timed out' };

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const hooks = window.s3cev40 = {
  ready: false, console: '', frames: 0, messages: [], script: null, booted: 0,
  audio: { received: 0, played: 0, underruns: 0, dropped: 0, level: 0, rate: 0, state: 'none' },
  status: null, firstFrameAt: 0, files: [],
};

const worker = new Worker('worker.js');
const send = (msg, transfer) => worker.postMessage(msg, transfer || []);

// --- options from the address: ?autocal=1&seed=N&speed=0 --------------------
$('autocal').checked = params.get('autocal') === '1';
send({ type: 'options', seed: Number(params.get('seed') || 1), autoCalibrate: $('autocal').checked });
if (params.has('speed')) {
  $('speed').value = params.get('speed');
  send({ type: 'speed', speed: Number(params.get('speed')) });
}

// --- the panel ----------------------------------------------------------------
const canvas = $('lcd');
const ctx = canvas.getContext('2d');
const image = ctx.createImageData(320, 240);
const grey = new Uint8Array(16).map((_, l) => 255 - 17 * l);

function drawPanel(levels) {
  const px = image.data;
  for (let i = 0; i < levels.length; ++i) {
    const g = grey[levels[i] & 15];
    px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = g;
    px[4 * i + 3] = 255;
  }
  ctx.putImageData(image, 0, 0);
}

function applyZoom() {
  const z = $('zoom').value;
  let w = 320 * Number(z);
  if (z === 'fit') w = Math.max(320, Math.min(window.innerWidth - 420, (window.innerHeight - 80) * 4 / 3));
  canvas.style.width = `${w}px`;
  canvas.style.height = `${w * 3 / 4}px`;
}
$('zoom').onchange = applyZoom;
window.addEventListener('resize', applyZoom);
applyZoom();

// The pen: panel pixels from the canvas's shown size, whatever the zoom.
function panelPoint(e) {
  const r = canvas.getBoundingClientRect();
  return { x: Math.floor((e.clientX - r.left) * 320 / r.width), y: Math.floor((e.clientY - r.top) * 240 / r.height) };
}
let penDown = false;
canvas.addEventListener('pointerdown', (e) => {
  if (e.button !== 0) return;
  canvas.setPointerCapture(e.pointerId);
  penDown = true;
  send({ type: 'pen', ...panelPoint(e), down: true });
  resumeAudio();
});
canvas.addEventListener('pointermove', (e) => {
  if (penDown) send({ type: 'pen', ...panelPoint(e), down: true, moved: true });
});
const penUp = (e) => {
  if (!penDown) return;
  penDown = false;
  send({ type: 'pen', ...panelPoint(e), down: false });
};
canvas.addEventListener('pointerup', penUp);
canvas.addEventListener('pointercancel', penUp);

// --- keypad and keyboard ---------------------------------------------------------
const pads = [];
const held = new Set();  // 'm<k>' by the mouse, 'k<k>' by the keyboard
function hold(k, who, down) {
  const was = [...held].some((h) => h.slice(1) === String(k));
  down ? held.add(who + k) : held.delete(who + k);
  const is = [...held].some((h) => h.slice(1) === String(k));
  if (was !== is) send({ type: 'key', key: k, down: is });
}
for (let k = 0; k < 16; ++k) {
  const b = document.createElement('button');
  b.innerHTML = `<small>${KEY_MAP[k]}</small>${k}`;
  b.dataset.key = k;
  b.addEventListener('pointerdown', (e) => { b.setPointerCapture(e.pointerId); hold(k, 'm', true); resumeAudio(); });
  b.addEventListener('pointerup', () => hold(k, 'm', false));
  b.addEventListener('pointercancel', () => hold(k, 'm', false));
  $('keypad').appendChild(b);
  pads.push(b);
}
const typing = (e) => /^(INPUT|TEXTAREA|SELECT)$/.test(e.target.tagName) && e.target.type !== 'checkbox';
document.addEventListener('keydown', (e) => {
  if (typing(e) || e.ctrlKey || e.metaKey || e.altKey) return;
  resumeAudio();
  const k = KEY_MAP.indexOf(e.key.toLowerCase());
  if (k >= 0 && e.key.length === 1) {
    if (!e.repeat) hold(k, 'k', true);
    e.preventDefault();
  } else if (e.key === 'p' && !e.repeat) {
    togglePause();
  }
});
document.addEventListener('keyup', (e) => {
  const k = KEY_MAP.indexOf(e.key.toLowerCase());
  if (k >= 0 && e.key.length === 1) hold(k, 'k', false);
});

// --- LEDs and the 7-segment digit ----------------------------------------------
const segs = [...document.querySelectorAll('#segs rect')];
function drawIndicators(bits, keys) {
  $('led0').classList.toggle('on', !!(bits & 1));
  $('led1').classList.toggle('on', !!(bits & 2));
  const latch = (bits >> 8) & 0xff;
  for (const s of segs) s.classList.toggle('on', !((latch >> Number(s.dataset.seg)) & 1));  // active low
  pads.forEach((p, k) => p.classList.toggle('down', !!((keys >> k) & 1)));
}

// --- audio ---------------------------------------------------------------------
let audioCtx = null, audioNode = null, audioRate = 0, audioStarting = null;
async function openAudio(rate) {
  if (audioCtx) audioCtx.close();
  audioRate = rate;
  audioCtx = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
  await audioCtx.audioWorklet.addModule('audio-worklet.js');
  audioNode = new AudioWorkletNode(audioCtx, 'codec-output', { numberOfInputs: 0, outputChannelCount: [2] });
  audioNode.connect(audioCtx.destination);
  audioNode.port.onmessage = (e) => {
    const m = e.data;
    Object.assign(hooks.audio, { played: m.played, underruns: m.underruns, dropped: m.dropped, level: m.frames,
      rate: audioRate, state: audioCtx.state });
    if (running) send({ type: 'audioLevel', frames: m.frames, target: m.target });
  };
  hooks.audio.state = audioCtx.state;
}
function resumeAudio() {
  if (audioCtx && audioCtx.state === 'suspended') audioCtx.resume();
}
function playAudio(rate, samples) {
  hooks.audio.received += samples.length / 2;
  let peak = 0;
  for (let i = 0; i < samples.length; ++i) peak = Math.max(peak, Math.abs(samples[i]));
  hooks.audio.peak = Math.max(hooks.audio.peak || 0, peak);  // for tests (they reset it)
  if (rate !== audioRate) audioStarting = openAudio(rate);
  if (!audioNode) {
    audioStarting.then(() => audioNode.port.postMessage({ samples }, [samples.buffer]));
    return;
  }
  audioNode.port.postMessage({ samples }, [samples.buffer]);
}

// --- controls ----------------------------------------------------------------------
let running = true;
function setRunning(on) {
  running = on;
  send({ type: on ? 'run' : 'pause' });
  $('run').textContent = on ? 'Pause' : 'Run';
  if (audioNode) audioNode.port.postMessage({ paused: !on });
}
function togglePause() { setRunning(!running); }
$('run').onclick = togglePause;
$('step').onclick = () => { setRunning(false); send({ type: 'step', ms: 10 }); };
$('reset').onclick = () => { send({ type: 'options', autoCalibrate: $('autocal').checked }); send({ type: 'reset' }); setRunning(true); };
$('speed').onchange = () => send({ type: 'speed', speed: Number($('speed').value) });
$('autocal').onchange = () => send({ type: 'options', autoCalibrate: $('autocal').checked });
$('shot').onclick = () => send({ type: 'screenshot' });
let recordingOn = false;
$('record').onclick = () => send({ type: 'record', on: !recordingOn });
$('profile').onclick = () => send({ type: 'profile' });

$('uart-form').onsubmit = (e) => {
  e.preventDefault();
  send({ type: 'uart', text: $('uart-input').value + '\n' });
  $('uart-input').value = '';
};

for (const [t, name] of TRACKS) $('track').add(new Option(`${t} ${name}`, t));
$('track').value = '4';

// --- files -----------------------------------------------------------------------
const PICTURE = /\.(png|jpe?g|bmp)$/i;
async function openFile(file, as) {
  const bytes = await file.arrayBuffer();
  const head = new Uint8Array(bytes, 0, Math.min(4, bytes.byteLength));
  const isElf = head[0] === 0x7f && head[1] === 0x45 && head[2] === 0x4c && head[3] === 0x46;
  const kind = as || (isElf || /\.elf$/i.test(file.name) ? 'firmware' : PICTURE.test(file.name) ? 'picture' : 'sound');
  message(`opening ${file.name} (${bytes.byteLength} bytes) as ${kind === 'firmware' ? 'the firmware' : kind}`);
  const msg = { type: kind, name: file.name, bytes };
  if (kind === 'sound') msg.track = Number($('track').value);
  if (kind === 'picture') { msg.screen = Number($('screen').value); msg.raw = $('raw').checked; }
  send(msg, [bytes]);
}
$('elf-file').onchange = (e) => e.target.files[0] && openFile(e.target.files[0], 'firmware');
$('sound-file').onchange = (e) => e.target.files[0] && openFile(e.target.files[0], 'sound');
$('picture-file').onchange = (e) => e.target.files[0] && openFile(e.target.files[0], 'picture');
$('default-media').onclick = () => send({ type: 'defaultMedia' });
let dragDepth = 0;
document.addEventListener('dragenter', (e) => { e.preventDefault(); dragDepth++; $('drop').classList.add('show'); });
document.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; $('drop').classList.remove('show'); } });
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  dragDepth = 0;
  $('drop').classList.remove('show');
  for (const f of e.dataTransfer.files) openFile(f);
});

function saveFile(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.textContent = name;
  return a;
}
const mimeOf = (name) => (/\.png$/.test(name) ? 'image/png' : /\.wav$/.test(name) ? 'audio/wav' : 'text/plain');

// --- scenario --------------------------------------------------------------------
$('run-script').onclick = () => {
  $('script-result').textContent = 'running…';
  $('script-result').className = 'result';
  $('script-files').textContent = '';
  $('console').textContent = '';
  hooks.console = '';
  hooks.script = null;
  send({ type: 'script', text: $('script').value });
};

// --- messages ----------------------------------------------------------------------
function message(text, error) {
  hooks.messages.push((error ? 'error: ' : '') + text);
  const line = document.createElement('div');
  line.textContent = text;
  if (error) line.className = 'error';
  $('messages').appendChild(line);
  $('messages').scrollTop = $('messages').scrollHeight;
}

function appendConsole(text) {
  hooks.console += text;
  const pre = $('console');
  const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
  pre.append(text);  // bare LF: the <pre> starts a new line
  if (pre.textContent.length > 200000) pre.textContent = pre.textContent.slice(-100000);
  if (atEnd) pre.scrollTop = pre.scrollHeight;
}

function showStatus(s) {
  hooks.status = s;
  const ms = audioRate ? Math.round(hooks.audio.level * 1000 / audioRate) : 0;
  const state = s.exitCode >= 0 ? `  STOPPED (exit ${s.exitCode})` : s.running ? '' : '  PAUSED (p)';
  const sound = !audioCtx ? '  (no audio yet)' : audioCtx.state !== 'running' ? '  (audio: click the page)' : '';
  $('status').textContent = `${s.seconds.toFixed(3)} s  x${s.ratio.toFixed(2)}  audio ${ms} ms  underruns ` +
    `${hooks.audio.underruns}${sound}${state}`;
}

worker.onmessage = (e) => {
  const m = e.data;
  switch (m.type) {
    case 'ready': hooks.ready = true; break;
    case 'mainScreen':
      hooks.mainScreenAt = performance.now();
      message(`main screen at ${m.seconds.toFixed(3)} s virtual, ${(hooks.mainScreenAt / 1000).toFixed(2)} s after the page opened`);
      break;
    case 'booted': hooks.booted++; message(`board started (${m.reason}): ${m.firmware}, media ${m.media}`); break;
    case 'frame':
      drawPanel(m.levels);
      drawIndicators(m.indicators, m.keys);
      if (!hooks.frames++) hooks.firstFrameAt = performance.now();
      break;
    case 'console': appendConsole(m.text); break;
    case 'audio': playAudio(m.rate, m.samples); break;
    case 'status': showStatus(m); break;
    case 'log': message(m.text); break;
    case 'note': message(m.text); break;
    case 'error': message(m.text, true); break;
    case 'stopped': message(`the board stopped: ${m.text}`, true); setRunning(false); break;
    case 'recording':
      recordingOn = m.on;
      $('record').classList.toggle('on', m.on);
      $('record').textContent = m.on ? 'Stop recording' : 'Record';
      break;
    case 'profiling':
      $('profile').classList.toggle('on', m.on);
      $('profile').textContent = m.on ? 'Stop profiling' : 'Profile';
      break;
    case 'file': {
      const a = saveFile(m.name, m.bytes, mimeOf(m.name));
      const text = m.kind.startsWith('profile') ? new TextDecoder().decode(m.bytes.slice(0, 65536)) : undefined;
      hooks.files.push({ name: m.name, kind: m.kind, size: m.bytes.byteLength, text });
      message(`${m.kind}: ${m.name} (${m.bytes.byteLength} bytes)`);
      a.click();
      break;
    }
    case 'script': {
      hooks.script = { code: m.code, message: m.message, seconds: m.seconds, real: m.real, files: m.files.map((f) => f.name) };
      const r = $('script-result');
      r.textContent = `exit ${m.code}: ${EXIT_MEANING[m.code] || ''} at ${m.seconds.toFixed(3)} s virtual ` +
        `(${m.real.toFixed(1)} s real)${m.message ? ' — ' + m.message : ''}`;
      r.className = 'result ' + (m.code === 0 ? 'ok' : 'fail');
      for (const f of m.files) $('script-files').appendChild(saveFile(f.name, f.bytes, mimeOf(f.name)));
      if (m.code !== 3) setRunning(true);
      break;
    }
  }
};
worker.onerror = (e) => message(`the board's worker failed: ${e.message}`, true);
