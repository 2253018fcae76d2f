// The codec's output in the audio thread. The context runs at the codec's
// own rate (the browser resamples to the card); a jitter buffer of 100 ms
// is filled before playback starts and again after each underrun; beyond
// 400 ms the oldest audio is dropped. The level and counters go back to the
// page, which paces the board by them.
class CodecOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];       // Int16Array, interleaved L R
    this.offset = 0;        // frames of chunks[0] already played
    this.frames = 0;        // buffered
    this.target = Math.round(sampleRate / 10);
    this.primed = false;
    this.underruns = 0;
    this.played = 0;
    this.received = 0;
    this.dropped = 0;
    this.sinceReport = 0;
    this.paused = false;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.samples) {
        this.chunks.push(m.samples);
        this.frames += m.samples.length / 2;
        this.received += m.samples.length / 2;
        while (this.frames > 4 * this.target && this.chunks.length > 1) {
          const drop = this.chunks.shift();
          const n = drop.length / 2 - this.offset;
          this.frames -= n;
          this.dropped += n;
          this.offset = 0;
        }
      } else if ('paused' in m) {
        this.paused = m.paused;
        this.primed = false;  // fill again before playing on
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    const want = left.length;
    if (!this.primed && !this.paused && this.frames >= this.target) this.primed = true;
    let n = 0;
    if (this.primed && !this.paused) {
      while (n < want && this.chunks.length) {
        const c = this.chunks[0];
        const avail = c.length / 2 - this.offset;
        const take = Math.min(avail, want - n);
        for (let i = 0; i < take; ++i) {
          const j = 2 * (this.offset + i);
          left[n + i] = c[j] / 32768;
          right[n + i] = c[j + 1] / 32768;
        }
        n += take;
        this.offset += take;
        if (this.offset * 2 >= c.length) {
          this.chunks.shift();
          this.offset = 0;
        }
      }
      this.frames -= n;
      this.played += n;
      if (n < want) {
        this.underruns++;
        this.primed = false;
      }
    }
    for (let i = n; i < want; ++i) left[i] = right[i] = 0;
    this.sinceReport += want;
    if (this.sinceReport >= sampleRate / 20) {
      this.sinceReport = 0;
      this.port.postMessage({ frames: this.frames, target: this.target, underruns: this.underruns,
        played: this.played, received: this.received, dropped: this.dropped });
    }
    return true;
  }
}

registerProcessor('codec-output', CodecOutput);
