// Synthesis of the default sample set.
//
// The sequencer plays each pattern from slot 31 down to 0; a slot is a
// sixteenth note of 2000 frames (128 ms, about 117 BPM), 32 slots are two
// bars. Counting sixteenths from the first step heard after slot 31 as step
// p = 31 - slot, the kick (track 12, slots 0 mod 4) falls on p = 3, 7, 11...
// so the groove's beat one is p = 7: the bar position used below is
// q = (p - 7) mod 32 = (24 - slot) mod 32, q = 0 and 16 being the downbeats.
// In those terms:
//   12 Bombo   kick on every beat                 q = 0, 4, 8, ...
//   14 Palmas  clap on beats 2 and 4               q = 4, 12, 20, 28
//   15 Maraca  two-beat shaker groove, from beat 2 and beat 4
//   10 Charl.  closed hi-hat on the off-beats      q = 2, 6, 10, ...
//   11 Plato   open hi-hat on the off-beats, choked by the next
//   13 Conga   conga on the last sixteenth before beats 3 and 1
//    9 Grave   808-style sub bass: beat 3, beat 4, then the "and" of bar 2
//    5 Bajo    bass riff from each downbeat, with a pickup three steps before
//    4 Organo  Am7 organ stab: "e" of beat 2 and beat 3 of bar 1, with echoes
//    6 Arpa    Fmaj7 harp arpeggio at the same places of bar 2 (the answer)
//    7 Solo    lead phrase, A minor pentatonic, from q = 2 and q = 24
//    8 Cuerda  A minor string pad swelling in from the "e" of beat 2
//    0 Subida  one-shot: a two-bar riser into an impact with a ringing chord
//    1 Laser   one-shot: a falling zap with ping-pong echoes
// Everything is in A minor. Noise comes from a fixed-seed generator and only
// deterministic arithmetic is used, so the bytes are the same on every run.
#include "synth.h"

#include "media_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zorvel_media {
namespace {

constexpr double FS = SAMPLE_RATE;
constexpr double PI = std::numbers::pi;
constexpr double SLOT = FRAMES_PER_SLOT;
constexpr double NYQUIST_SAFE = 0.45 * FS;

double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// xorshift32: fixed seed per sound, uniform noise in [-1, 1).
class noise {
public:
    explicit noise(uint32_t seed) : s_(seed ? seed : 1) {}
    double next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return double(s_) / 2147483648.0 - 1.0;
    }

private:
    uint32_t s_;
};

// Zero-delay-feedback state-variable filter (low, band and high pass outputs).
class svf {
public:
    void set(double fc, double q)
    {
        fc = std::clamp(fc, 10.0, NYQUIST_SAFE);
        double g = std::tan(PI * fc / FS);
        k_ = 1.0 / q;
        a1_ = 1.0 / (1.0 + g * (g + k_));
        a2_ = g * a1_;
        a3_ = g * a2_;
    }
    void tick(double in)
    {
        double v3 = in - ic2_;
        double v1 = a1_ * ic1_ + a2_ * v3;
        double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
        ic1_ = 2.0 * v1 - ic1_;
        ic2_ = 2.0 * v2 - ic2_;
        low = v2;
        band = v1;
        high = in - k_ * v1 - v2;
    }
    double low = 0, band = 0, high = 0;

private:
    double k_ = 1, a1_ = 0, a2_ = 0, a3_ = 0, ic1_ = 0, ic2_ = 0;
};

class one_pole_lp {
public:
    explicit one_pole_lp(double fc) : a_(1.0 - std::exp(-2.0 * PI * fc / FS)) {}
    double tick(double in) { return y_ += a_ * (in - y_); }

private:
    double a_, y_ = 0;
};

// Band-limited sawtooth (polyBLEP), phase in cycles.
double poly_blep(double t, double dt)
{
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

class saw_osc {
public:
    explicit saw_osc(double phase = 0) : ph_(phase) {}
    double tick(double hz)
    {
        double dt = hz / FS;
        double v = 2.0 * ph_ - 1.0 - poly_blep(ph_, dt);
        ph_ += dt;
        ph_ -= std::floor(ph_);
        return v;
    }

private:
    double ph_;
};

// Pulse of the given duty as the difference of two band-limited saws.
class pulse_osc {
public:
    double tick(double hz, double duty)
    {
        double dt = hz / FS;
        double p2 = ph_ + duty;
        p2 -= std::floor(p2);
        double a = 2.0 * ph_ - 1.0 - poly_blep(ph_, dt);
        double b = 2.0 * p2 - 1.0 - poly_blep(p2, dt);
        ph_ += dt;
        ph_ -= std::floor(ph_);
        return 0.5 * (a - b);
    }

private:
    double ph_ = 0;
};

double decay(double t, double tau) { return t < 0 ? 0.0 : std::exp(-t / tau); }
double ramp(double t, double len) { return t <= 0 ? 0.0 : t >= len ? 1.0 : t / len; }

// Short linear fades at both ends, so that a region never starts or ends on
// a step.
void fade_ends(stereo_buffer &b, double fade_in_s, double fade_out_s)
{
    size_t n = b.frames();
    size_t fi = std::min(n, size_t(fade_in_s * FS)), fo = std::min(n, size_t(fade_out_s * FS));
    for (size_t i = 0; i < fi; ++i) {
        double g = double(i) / double(fi);
        b.l[i] *= float(g);
        b.r[i] *= float(g);
    }
    for (size_t i = 0; i < fo; ++i) {
        double g = double(i) / double(fo);
        b.l[n - 1 - i] *= float(g);
        b.r[n - 1 - i] *= float(g);
    }
}

void add(stereo_buffer &b, size_t i, double v, double pan)
{
    // pan -1 left .. +1 right, constant power.
    if (i >= b.frames())
        return;
    double a = (pan + 1.0) * PI / 4.0;
    b.l[i] += float(v * std::cos(a));
    b.r[i] += float(v * std::sin(a));
}

// Adds `src`, delayed by `delay` frames and scaled, with its own darker filter.
void add_echo(stereo_buffer &dst, const stereo_buffer &src, size_t delay, double gain, double pan, double lp_hz)
{
    one_pole_lp fl(lp_hz), fr(lp_hz);
    double a = (pan + 1.0) * PI / 4.0, gl = gain * std::cos(a) * std::sqrt(2.0), gr = gain * std::sin(a) * std::sqrt(2.0);
    for (size_t i = 0; i + delay < dst.frames() && i < src.frames(); ++i) {
        double m = 0.5 * (src.l[i] + src.r[i]);
        dst.l[i + delay] += float(gl * fl.tick(m));
        dst.r[i + delay] += float(gr * fr.tick(m));
    }
}

// --- drums ---------------------------------------------------------------

stereo_buffer kick(size_t n)
{
    stereo_buffer b(n);
    noise rnd(0x4b1c);
    one_pole_lp click_lp(3000);
    double ph = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = i / FS;
        double hz = 48.0 + 125.0 * decay(t, 0.032);
        ph += 2 * PI * hz / FS;
        double body = std::sin(ph) * decay(t, 0.17) * ramp(t, 0.0008);
        double click = click_lp.tick(rnd.next()) * decay(t, 0.003) * 0.6;
        double v = std::tanh(1.4 * (body + click));
        add(b, i, v, 0);
    }
    fade_ends(b, 0, 0.02);
    return b;
}

stereo_buffer clap(size_t n)
{
    stereo_buffer b(n);
    noise rnd(0xc1a9), rl(0x51), rr(0x52);
    svf bp, tl, tr;
    bp.set(1150, 1.6);
    tl.set(1400, 0.9);
    tr.set(1400, 0.9);
    const double bursts[] = {0.0, 0.010, 0.021};
    const double main_at = 0.032;
    for (size_t i = 0; i < n; ++i) {
        double t = i / FS;
        double env = 0;
        for (double s : bursts)
            if (t >= s && t < s + 0.011)
                env = std::max(env, decay(t - s, 0.0035));
        env = std::max(env, decay(t - main_at, 0.065) * (t >= main_at));
        bp.tick(rnd.next());
        double body = bp.band * env * 2.2;
        tl.tick(rl.next());
        tr.tick(rr.next());
        double tail = decay(t - main_at, 0.12) * (t >= main_at) * 0.5;
        b.l[i] = float(body + tl.band * tail);
        b.r[i] = float(body + tr.band * tail);
    }
    fade_ends(b, 0, 0.03);
    return b;
}

// Hi-hat: high-passed noise with a few inharmonic partials for the metal.
stereo_buffer hat(size_t n, double tau, double pan, uint32_t seed)
{
    stereo_buffer b(n);
    noise rnd(seed);
    svf hp, bp;
    hp.set(5200, 0.8);
    bp.set(6600, 2.0);
    const double partials[] = {3190, 4270, 5150, 5830, 6470};
    double ph[5] = {};
    for (size_t i = 0; i < n; ++i) {
        double t = i / FS;
        double metal = 0;
        for (int k = 0; k < 5; ++k) {
            ph[k] += 2 * PI * partials[k] / FS;
            metal += (std::sin(ph[k]) > 0 ? 1.0 : -1.0) * 0.08;
        }
        double x = rnd.next() + metal;
        hp.tick(x);
        bp.tick(hp.high);
        double v = (0.6 * hp.high + 0.5 * bp.band) * decay(t, tau) * ramp(t, 0.0005);
        add(b, i, v, pan);
    }
    fade_ends(b, 0, std::min(0.03, n / FS / 3));
    return b;
}

stereo_buffer conga(size_t n)
{
    stereo_buffer b(n);
    noise rnd(0xc09a);
    svf slap;
    slap.set(2500, 1.0);
    double p1 = 0, p2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = i / FS;
        double hz = 330.0 * (1.0 + 0.12 * decay(t, 0.012));
        p1 += 2 * PI * hz / FS;
        p2 += 2 * PI * hz * 1.52 / FS;
        slap.tick(rnd.next());
        double v = (std::sin(p1) * decay(t, 0.055) + 0.3 * std::sin(p2) * decay(t, 0.02)) * ramp(t, 0.0006) +
                   slap.band * decay(t, 0.004) * 0.5;
        add(b, i, v, 0.35);
    }
    fade_ends(b, 0, 0.02);
    return b;
}

// Eight sixteenths of shaker, accented on the off-beat, alternating sides.
stereo_buffer shaker_loop(size_t n)
{
    stereo_buffer b(n);
    noise rnd(0x5ea7);
    svf hp;
    hp.set(4300, 0.9);
    const double accent[8] = {0.55, 0.3, 1.0, 0.35, 0.55, 0.3, 1.0, 0.4};
    for (size_t i = 0; i < n; ++i) {
        int step = std::min(7, int(i / SLOT));
        double t = (i - step * SLOT) / FS;
        double env = accent[step] * ramp(t, 0.007) * decay(t - 0.007, 0.028);
        hp.tick(rnd.next());
        add(b, i, hp.high * env, step % 2 ? 0.3 : -0.3);
    }
    fade_ends(b, 0, 0.01);
    return b;
}

// --- bass ----------------------------------------------------------------

stereo_buffer sub_808(size_t n)
{
    stereo_buffer b(n);
    double ph = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = i / FS;
        double hz = midi_hz(33) * (1.0 + 0.7 * decay(t, 0.014));   // A1
        ph += 2 * PI * hz / FS;
        double v = std::tanh(2.0 * std::sin(ph)) / std::tanh(2.0) * decay(t, 0.5) * ramp(t, 0.002);
        add(b, i, v, 0);
    }
    fade_ends(b, 0, 0.05);
    return b;
}

struct note {
    double start;    // in slots from the region start
    double pitch;    // MIDI note
    double length;   // in slots
};

stereo_buffer bass_riff(size_t n)
{
    // A2 held, A2, C3, E3, G3: ends before the sub bass's beat-3 hit.
    const note riff[] = {{0, 45, 2.6}, {3, 45, 0.7}, {4, 48, 1.6}, {6, 52, 0.8}, {7, 55, 0.55}};
    stereo_buffer b(n);
    for (const note &nt : riff) {
        saw_osc saw;
        pulse_osc sub;
        svf lp;
        double hz = midi_hz(nt.pitch);
        size_t s0 = size_t(nt.start * SLOT), len = size_t(nt.length * SLOT), rel = size_t(0.015 * FS);
        for (size_t k = 0; k < len + rel && s0 + k < n; ++k) {
            double t = k / FS;
            lp.set(260.0 + 1500.0 * decay(t, 0.09), 2.2);
            double x = saw.tick(hz) + 0.5 * sub.tick(hz / 2, 0.5);
            lp.tick(x);
            double env = ramp(t, 0.002) * (0.6 + 0.4 * decay(t, 0.12));
            if (k >= len)
                env *= 1.0 - double(k - len) / double(rel);
            add(b, s0 + k, std::tanh(1.5 * lp.low) * env, 0);
        }
    }
    fade_ends(b, 0, 0.01);
    return b;
}

// --- chords and melody ---------------------------------------------------

// Organ tone: a few harmonics, as drawbars would give.
double organ(double ph)
{
    return std::sin(ph) + 0.7 * std::sin(2 * ph) + 0.45 * std::sin(3 * ph) + 0.3 * std::sin(4 * ph) +
           0.15 * std::sin(6 * ph);
}

stereo_buffer organ_stab(size_t n)
{
    const double chord[] = {57, 60, 64, 67};   // A3 C4 E4 G4: Am7
    stereo_buffer dry(n);
    noise rnd(0x0a9a);
    double ph[4] = {};
    for (size_t i = 0; i < n; ++i) {
        double t = i / FS;
        double v = 0;
        for (int k = 0; k < 4; ++k) {
            ph[k] += 2 * PI * midi_hz(chord[k]) / FS;
            v += organ(ph[k]);
        }
        double env = ramp(t, 0.003) * decay(t, 0.12);
        double click = rnd.next() * decay(t, 0.002) * 0.5;
        add(dry, i, v * env * 0.25 + click, 0);
    }
    // Dotted-eighth echoes, bouncing right then left.
    stereo_buffer out = dry;
    add_echo(out, dry, size_t(3 * SLOT), 0.45, 0.7, 2500);
    add_echo(out, dry, size_t(6 * SLOT), 0.22, -0.7, 1600);
    fade_ends(out, 0, 0.03);
    return out;
}

// Plucked string: harmonics of a string plucked near one end, the higher
// ones dying faster.
void pluck(stereo_buffer &b, size_t start, double pitch, double pan, double tau)
{
    double hz = midi_hz(pitch);
    double amp[12], taus[12], w[12];
    int partials = 0;
    for (int k = 1; k <= 12 && k * hz < 6800; ++k, ++partials) {
        amp[partials] = std::sin(k * PI * 0.18) / k;
        taus[partials] = tau / (1.0 + 0.8 * (k - 1));
        w[partials] = 2 * PI * k * hz / FS;
    }
    for (size_t i = start; i < b.frames(); ++i) {
        double t = (i - start) / FS;
        double v = 0;
        for (int k = 0; k < partials; ++k)
            v += amp[k] * std::sin(w[k] * double(i - start)) * decay(t, taus[k]);
        add(b, i, v * ramp(t, 0.001), pan);
    }
}

stereo_buffer harp_arpeggio(size_t n)
{
    // F4 A4 C5 E5 C5 A4 F4 on consecutive sixteenths: Fmaj7 up and down.
    const double arp[] = {65, 69, 72, 76, 72, 69, 65};
    stereo_buffer b(n);
    for (int k = 0; k < 7; ++k)
        pluck(b, size_t(k * SLOT), arp[k], k % 2 ? 0.4 : -0.4, 0.55);
    fade_ends(b, 0, 0.04);
    return b;
}

stereo_buffer lead_phrase(size_t n)
{
    // E5 G5 A5 C6 A5 G5 (A minor pentatonic).
    const note phrase[] = {{0, 76, 1.6}, {2, 79, 0.8}, {3, 81, 1.8}, {5, 84, 0.8}, {6, 81, 0.8}, {7, 79, 1.2}};
    stereo_buffer dry(n);
    for (const note &nt : phrase) {
        pulse_osc pulse;
        saw_osc saw(0.37);
        svf lp;
        size_t s0 = size_t(nt.start * SLOT), len = size_t(nt.length * SLOT), rel = size_t(0.04 * FS);
        for (size_t k = 0; k < len + rel && s0 + k < n; ++k) {
            double t = k / FS;
            double vib = 1.0 + 0.004 * std::sin(2 * PI * 5.5 * t) * ramp(t - 0.12, 0.1);
            double hz = midi_hz(nt.pitch) * vib;
            double x = 0.6 * pulse.tick(hz, 0.35) + 0.4 * saw.tick(hz * 1.0046);
            lp.set(1800.0 + 1800.0 * decay(t, 0.08), 0.9);
            lp.tick(x);
            double env = ramp(t, 0.008) * (0.8 + 0.2 * decay(t, 0.1));
            if (k >= len)
                env *= 1.0 - double(k - len) / double(rel);
            add(dry, s0 + k, lp.low * env, -0.15);
        }
    }
    stereo_buffer out = dry;
    add_echo(out, dry, size_t(1.5 * SLOT), 0.3, 0.8, 2200);
    fade_ends(out, 0, 0.05);
    return out;
}

stereo_buffer string_pad(size_t n)
{
    const double chord[] = {57, 60, 64, 69};   // A3 C4 E4 A4
    const double detune[] = {-0.09, 0.0, 0.09};  // semitones
    const double pans[] = {-0.8, 0.0, 0.8};
    stereo_buffer b(n);
    noise rnd(0x57a1);
    for (double pitch : chord)
        for (int v = 0; v < 3; ++v) {
            saw_osc saw(0.5 * (rnd.next() + 1.0));
            svf lp;
            lp.set(1700, 0.7);
            double hz = midi_hz(pitch + detune[v]);
            for (size_t i = 0; i < n; ++i) {
                lp.tick(saw.tick(hz));
                add(b, i, lp.low * 0.2, pans[v]);
            }
        }
    // Slow swell in, gentle release at the end.
    for (size_t i = 0; i < n; ++i) {
        double t = i / FS, left = (n - i) / FS;
        double a = ramp(t, 0.3);
        double env = a * a * (3 - 2 * a) * std::min(1.0, left / 0.35);
        b.l[i] *= float(env);
        b.r[i] *= float(env);
    }
    return b;
}

// --- one-shots -----------------------------------------------------------

stereo_buffer riser(size_t n)
{
    const size_t impact = size_t(32 * SLOT);   // two bars of build-up
    stereo_buffer b(n);
    noise nl(0x1157), nr(0x1158), roll(0x7011), crash_l(0xc4a1), crash_r(0xc4a2);
    svf bl, br, snare_bp, crash_hl, crash_hr;
    snare_bp.set(1800, 1.2);
    crash_hl.set(3200, 0.7);
    crash_hr.set(3200, 0.7);
    saw_osc s1, s2(0.3);
    svf saw_lp;
    // Snare roll that doubles its rate: quarters, eighths, sixteenths, 32nds.
    std::vector<size_t> hits;
    for (size_t t = 0; t < 16 * SLOT; t += 4 * SLOT) hits.push_back(t);
    for (size_t t = 16 * SLOT; t < 24 * SLOT; t += 2 * SLOT) hits.push_back(t);
    for (size_t t = 24 * SLOT; t < 28 * SLOT; t += SLOT) hits.push_back(t);
    for (size_t t = 28 * SLOT; t < 31 * SLOT; t += SLOT / 2) hits.push_back(t);
    size_t hit = 0;
    double snare_ph = 0;
    for (size_t i = 0; i < impact && i < n; ++i) {
        double x = double(i) / impact;
        double fc = 250.0 * std::pow(5600.0 / 250.0, x);
        bl.set(fc, 2.5);
        br.set(fc * 1.03, 2.5);
        bl.tick(nl.next());
        br.tick(nr.next());
        double swell = x * x;
        double hz = midi_hz(45) * std::pow(4.0, x);   // A2 up two octaves
        saw_lp.set(hz * 3, 0.8);
        saw_lp.tick(s1.tick(hz) + s2.tick(hz * 1.006));
        double tone = saw_lp.low * 0.45 * std::pow(x, 1.5);
        while (hit + 1 < hits.size() && hits[hit + 1] <= i)
            ++hit;
        double ts = (i - hits[hit]) / FS;
        snare_ph += 2 * PI * 190 / FS;
        snare_bp.tick(roll.next());
        double snare = (snare_bp.band * 1.6 + 0.4 * std::sin(snare_ph)) * decay(ts, 0.045) * (0.25 + 0.75 * x) *
                       (i < 31 * SLOT);
        // A breath of silence before the impact.
        double gap = std::min(1.0, double(impact - i) / 1500.0);
        b.l[i] = float((0.9 * bl.band * swell + tone + snare) * gap);
        b.r[i] = float((0.9 * br.band * swell + tone + snare) * gap);
    }
    // Impact: a low boom, a crash and an A minor chord ringing out.
    const double chord[] = {45, 52, 57, 60, 64};
    saw_osc cs[5];
    svf chord_lp;
    chord_lp.set(1400, 0.8);
    double boom_ph = 0;
    for (size_t i = impact; i < n; ++i) {
        double t = (i - impact) / FS;
        boom_ph += 2 * PI * (42.0 + 80.0 * decay(t, 0.05)) / FS;
        double boom = std::sin(boom_ph) * decay(t, 0.6) * ramp(t, 0.001);
        crash_hl.tick(crash_l.next());
        crash_hr.tick(crash_r.next());
        double ch = 0;
        for (int k = 0; k < 5; ++k)
            ch += cs[k].tick(midi_hz(chord[k]));
        chord_lp.tick(ch);
        double pad = chord_lp.low * 0.18 * decay(t, 0.55) * ramp(t, 0.004);
        double crash = decay(t, 0.5) * 0.55;
        b.l[i] = float(boom + pad + crash_hl.high * crash);
        b.r[i] = float(boom + pad + crash_hr.high * crash);
    }
    fade_ends(b, 0.01, 0.12);
    return b;
}

stereo_buffer laser(size_t n)
{
    stereo_buffer dry(n);
    double ph = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = i / FS;
        double hz = 150.0 + 2900.0 * decay(t, 0.045);
        ph += 2 * PI * hz / FS;
        double v = std::tanh(3.0 * std::sin(ph)) * decay(t, 0.085) * ramp(t, 0.001);
        add(dry, i, v, 0);
    }
    stereo_buffer out = dry;
    for (int k = 1; k <= 4; ++k)
        add_echo(out, dry, size_t(k * 3000), std::pow(0.55, k), k % 2 ? 0.8 : -0.8, 4000.0 / k);
    fade_ends(out, 0, 0.05);
    return out;
}

stereo_buffer synth_sound(int track, size_t frames)
{
    switch (track) {
    case 0: return riser(frames);
    case 1: return laser(frames);
    case 4: return organ_stab(frames);
    case 5: return bass_riff(frames);
    case 6: return harp_arpeggio(frames);
    case 7: return lead_phrase(frames);
    case 8: return string_pad(frames);
    case 9: return sub_808(frames);
    case 10: return hat(frames, 0.018, 0.25, 0x4a7c);
    case 11: return hat(frames, 0.13, -0.25, 0x0be4);
    case 12: return kick(frames);
    case 13: return conga(frames);
    case 14: return clap(frames);
    case 15: return shaker_loop(frames);
    default: return stereo_buffer(frames);
    }
}

}  // namespace

int default_track_peak(int track)
{
    switch (track) {
    case 12: return 22000;   // kick
    case 9: return 14000;    // sub bass
    case 14: return 12000;   // clap
    case 5: return 10000;    // bass riff
    case 0: return 9000;     // riser
    case 4: case 6: case 7: return 8000;   // organ, harp, lead
    case 1: case 8: case 13: return 7000;  // laser, strings, conga
    case 10: case 11: case 15: return 5000;  // hats, shaker
    default: return 0;
    }
}

std::vector<uint8_t> synth_track(int track)
{
    const track_region *region = track_region_of(track);
    if (!region)
        return {};
    stereo_buffer sound = synth_sound(track, region_frames(region->bytes));
    fade_ends(sound, 0.001, 0.002);   // whatever the sound, no step at either end
    double peak = peak_of(sound);
    double gain = peak > 0 ? default_track_peak(track) / peak : 0.0;
    return encode_region(sound, region->bytes, gain);
}

}  // namespace zorvel_media
