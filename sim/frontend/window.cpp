// The SDL2 window.
//
// Layout (window pixels, u = --scale, default 2; the window is resizable and
// scales the whole layout):
//   the LCD:     x 8, y 8, 320u x 240u, each panel pixel u x u, grey levels
//                as the glass shows them (0 white .. 15 black)
//   the keypad:  4 x 4 pads of 28u x 24u with 4u gaps, from x 16 + 320u,
//                y 8; the pad of key k is in row k / 4, column k % 4
//   below it:    the two LEDs (left, right) and the 7-segment display
//   bottom line: virtual time, measured speed ratio, audio buffer level and
//                underruns, REC while --record-session records
// Mouse: on the LCD it is the pen (press, hold, drag, release); on a keypad
// pad it holds that key. Every press is held until the firmware has seen it
// (press_hold.h): a key for at least its debounce and scan (40 ms) and until
// the firmware has read it down, the pen until the firmware has measured the
// touch, so a click of any length counts once.
// Keyboard map (key codes 0-15, as on the keypad):
//   1 2 3 4  ->  0  1  2  3
//   q w e r  ->  4  5  6  7
//   a s d f  ->  8  9 10 11
//   z x c v  -> 12 13 14 15
//   p pause/resume, F12 window screenshot (s3cev40-window-N.png in the
//   output folder), F9 profiling on/off (the status line then shows the
//   mixer tick's share of the frame; off writes the profile), Esc quits.
// Audio: the codec's output through SDL audio at the codec's current rate
// (15625 Hz as the firmware sets it; the device is opened again when the
// rate changes), stereo, with a jitter buffer of 100 ms that is filled before
// playback starts, after each underrun and after a pause; beyond 400 ms the
// oldest audio is dropped. A pause stops the device: no underrun.
// Status line: the speed is measured over running time only (a pause is no
// slow-down).
// Pacing: virtual time follows real time x --speed, at speed 1 corrected
// toward the sound card's clock by the jitter buffer's level; when the board falls more than 250 ms behind (a slow
// host, a pause, the debugger) the clock is re-based instead of racing to
// catch up.
#include <cstdlib>
#include "window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "font_atlas.h"
#include "png_io.h"
#include "press_hold.h"
#include "session.h"

namespace frontend {

namespace {

constexpr int kMargin = 8;
constexpr int kDefaultAudioRate = 15625;               // until the codec has a clock
constexpr double kMaxLag = 0.25;                       // seconds of catch-up

// How long presses last at least (virtual time): a key its debounce (30 ms
// in the keypad driver) and a scan; the pen until its touch read (20 ms
// debounce and two 10 ms settled conversions in the driver) is seen. The
// firmware not looking at all ends a press after max_hold.
constexpr PressHold::Rules kKeyHold{sim::ms(40), sim::ms(250), sim::ms(20)};
constexpr PressHold::Rules kPenHold{0, sim::ms(300), sim::ms(20)};

const char kKeyMap[] = "1234qwerasdfzxcv";

int key_for_char(char c) {
  const char* p = std::strchr(kKeyMap, c);
  return p && c ? static_cast<int>(p - kKeyMap) : -1;
}

// Shared with SDL's audio thread: the queue under the mutex, the counters
// atomic (the status line reads them without the lock).
struct Audio {
  std::mutex m;
  std::deque<int16_t> q;  // interleaved L R
  bool primed = false;
  size_t target_frames = kDefaultAudioRate / 10;  // 100 ms at the device's rate
  std::atomic<uint64_t> underruns{0}, dropped{0};
  size_t frames() {
    std::lock_guard<std::mutex> g(m);
    return q.size() / 2;
  }
};

void audio_callback(void* user, Uint8* stream, int len) {
  Audio* a = static_cast<Audio*>(user);
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  size_t want = static_cast<size_t>(len) / 2;
  std::lock_guard<std::mutex> g(a->m);
  if (!a->primed && a->q.size() >= 2 * a->target_frames) a->primed = true;
  size_t n = 0;
  if (a->primed) {
    n = std::min(want, a->q.size());
    std::copy(a->q.begin(), a->q.begin() + static_cast<long>(n), out);
    a->q.erase(a->q.begin(), a->q.begin() + static_cast<long>(n));
    if (n < want) {
      a->underruns.fetch_add(1);
      a->primed = false;
    }
  }
  std::fill(out + n, out + want, 0);
}

// SDL tries Wayland when there is no X display. Without a runtime directory
// (and no absolute WAYLAND_DISPLAY) the Wayland client library cannot
// connect and says so on stderr as an "error:"; no display is no error, so
// Wayland is left out of SDL's choice then.
bool wayland_possible() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return (display && display[0] == '/') || (runtime && runtime[0] == '/');
}

double real_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct Window::Impl : FrontEnd {
  int u = 2;
  double speed = 1;
  SDL_Window* win = nullptr;
  SDL_Renderer* ren = nullptr;
  SDL_Texture* lcd = nullptr;
  SDL_Texture* font = nullptr;
  SDL_AudioDeviceID audio_dev = 0;
  int audio_rate = kDefaultAudioRate;  // of the stream the device was opened for
  Audio audio;
  int width = 0, height = 0;
  Session* session = nullptr;

  bool quit = false, paused = false;
  bool pen = false;        // mouse button down on the LCD
  int mouse_key = -1;      // keypad pad held by the mouse
  uint16_t keys_held = 0;  // from the keyboard
  std::vector<PressHold> key_holds;  // what the board sees, per key
  std::unique_ptr<PressHold> pen_hold;
  double r0 = 0, v0 = 0, last_render = 0;
  double rate_real = 0, rate_virt = 0, ratio = 0;
  double start_real = 0, start_virt = 0;
  double paused_since = 0, paused_total = 0;  // real seconds
  int shots = 0;
  bool started = false;  // the first slice has run
  std::vector<int16_t> pull_buf = std::vector<int16_t>(2 * 4096);

  ~Impl() override {
    if (audio_dev) SDL_CloseAudioDevice(audio_dev);
    if (lcd) SDL_DestroyTexture(lcd);
    if (font) SDL_DestroyTexture(font);
    if (ren) SDL_DestroyRenderer(ren);
    if (win) SDL_DestroyWindow(win);
    SDL_Quit();
  }

  // --- layout --------------------------------------------------------------
  SDL_Rect lcd_rect() const { return {kMargin, kMargin, 320 * u, 240 * u}; }
  SDL_Rect pad_rect(int k) const {
    int x0 = 2 * kMargin + 320 * u, y0 = kMargin;
    return {x0 + (k % 4) * 32 * u, y0 + (k / 4) * 28 * u, 28 * u, 24 * u};
  }
  int pad_at(int x, int y) const {
    for (int k = 0; k < 16; ++k) {
      SDL_Rect r = pad_rect(k);
      SDL_Point p{x, y};
      if (SDL_PointInRect(&p, &r)) return k;
    }
    return -1;
  }
  int text_scale() const { return u >= 3 ? 2 : 1; }

  bool open(std::string& error) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!(asked && *asked) && !wayland_possible())
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,kmsdrm,offscreen,dummy", SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      error = SDL_GetError();
      return false;
    }
    // Without a display SDL falls back to its invisible drivers; a window
    // nobody can see is no window, unless SDL_VIDEODRIVER asked for it.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) && !(asked && *asked)) {
      error = "no display";
      SDL_Quit();
      return false;
    }
    width = 3 * kMargin + 320 * u + 4 * 32 * u - 4 * u;
    height = 3 * kMargin + 240 * u + 16 * text_scale();
    win = SDL_CreateWindow("S3CEV40 sampler", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                           SDL_WINDOW_RESIZABLE);
    if (!win) {
      error = SDL_GetError();
      return false;
    }
    ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!ren) ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    if (!ren) {
      error = SDL_GetError();
      return false;
    }
    SDL_RenderSetLogicalSize(ren, width, height);
    lcd = SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, 320, 240);
    build_font();
    open_audio();
    return lcd != nullptr;
  }

  void open_audio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "[sim] no audio output (%s)\n", SDL_GetError());
      return;
    }
    open_audio_device();
  }

  // The device for a stream at `audio_rate`; SDL converts to the card's rate.
  void open_audio_device() {
    if (audio_dev) SDL_CloseAudioDevice(audio_dev);  // stops the callback first
    {
      std::lock_guard<std::mutex> g(audio.m);
      audio.q.clear();
      audio.primed = false;
      audio.target_frames = static_cast<size_t>(audio_rate / 10);
    }
    SDL_AudioSpec want{}, have{};
    want.freq = audio_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = audio_callback;
    want.userdata = &audio;
    audio_dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!audio_dev) {
      std::fprintf(stderr, "[sim] no audio output (%s)\n", SDL_GetError());
      return;
    }
    SDL_PauseAudioDevice(audio_dev, paused ? 1 : 0);
  }

  void build_font() {
    // The board font's atlas (font_atlas.h), white on transparent.
    const FontAtlas atlas = build_font_atlas();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, FontAtlas::kWidth, FontAtlas::kHeight, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    SDL_FillRect(s, nullptr, 0);
    for (int y = 0; y < FontAtlas::kHeight; ++y)
      for (int x = 0; x < FontAtlas::kWidth; ++x)
        if (atlas.at(x, y)) {
          SDL_Rect px{x, y, 1, 1};
          SDL_FillRect(s, &px, SDL_MapRGBA(s->format, 255, 255, 255, 255));
        }
    font = SDL_CreateTextureFromSurface(ren, s);
    SDL_SetTextureBlendMode(font, SDL_BLENDMODE_BLEND);
    SDL_FreeSurface(s);
  }

  void text(int x, int y, const std::string& t, SDL_Color col) {
    if (!font) return;
    SDL_SetTextureColorMod(font, col.r, col.g, col.b);
    int ts = text_scale();
    for (unsigned char c : t) {
      SDL_Rect src{(c % 16) * 8, (c / 16) * 16, 8, 16}, dst{x, y, 8 * ts, 16 * ts};
      SDL_RenderCopy(ren, font, &src, &dst);
      x += 8 * ts;
    }
  }

  // --- FrontEnd: what scripts ask -------------------------------------------
  void push_mouse(int x, int y, bool down) override {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(win);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  bool knows_key(char c) const override { return key_for_char(c) >= 0 || c == 'p'; }
  void push_key(char c, bool down) override {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(win);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = static_cast<SDL_Keycode>(c);
    e.key.keysym.scancode = SDL_GetScancodeFromKey(e.key.keysym.sym);
    SDL_PushEvent(&e);
  }
  bool save_shot(const std::string& path, std::string& error) override {
    handle_events();  // what was pushed so far shows in the picture
    draw();
    Image img;
    img.width = width;
    img.height = height;
    img.rgb.resize(static_cast<size_t>(width) * height * 3);
    // Read back at the layout's size: draw once more into a target texture.
    SDL_Texture* target = SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_TARGET, width, height);
    bool ok = false;
    if (target && SDL_SetRenderTarget(ren, target) == 0) {
      SDL_RenderSetLogicalSize(ren, width, height);
      draw_contents();
      ok = SDL_RenderReadPixels(ren, nullptr, SDL_PIXELFORMAT_RGB24, img.rgb.data(), width * 3) == 0;
      SDL_SetRenderTarget(ren, nullptr);
      SDL_RenderSetLogicalSize(ren, width, height);
    }
    if (target) SDL_DestroyTexture(target);
    if (!ok) {
      error = std::string("cannot read the window back: ") + SDL_GetError();
      return false;
    }
    return write_png(path, img, error);
  }

  // --- input -------------------------------------------------------------
  sim::Machine& io() { return session->machine(); }
  sim::Picos board_now() { return session->board().now(); }

  // The presses the board sees go through one PressHold per key and the pen.
  void attach(Session& s) {
    if (session == &s && pen_hold) return;
    session = &s;
    key_holds.clear();
    for (int k = 0; k < 16; ++k)
      key_holds.emplace_back(
          kKeyHold, [this, k] { return io().key_reads(k); },
          [this, k](bool down, int, int) { down ? io().key_down(k) : io().key_up(k); });
    pen_hold = std::make_unique<PressHold>(
        kPenHold, [this] { return io().touch_reads(); },
        [this](bool down, int x, int y) { down ? io().pen_down(x, y) : io().pen_up(); });
  }
  void update_holds() {
    sim::Picos now = board_now();
    for (PressHold& h : key_holds) h.update(now);
    pen_hold->update(now);
  }
  // The user's view of key k: held by the keyboard or by the mouse on its pad.
  void key_wanted(int k, bool was, bool is) {
    if (was == is) return;
    if (is)
      key_holds[k].press(board_now());
    else
      key_holds[k].release(board_now());
  }
  bool key_held_by_user(int k) const { return ((keys_held >> k) & 1) || mouse_key == k; }

  void lcd_pen(int x, int y, bool down, bool moved = false) {
    SDL_Rect r = lcd_rect();
    int px = std::clamp((x - r.x) / u, 0, 319), py = std::clamp((y - r.y) / u, 0, 239);
    if (moved)
      pen_hold->move(board_now(), px, py);
    else if (down)
      pen_hold->press(board_now(), px, py);
    else
      pen_hold->release(board_now());
  }

  void set_paused(bool p) {
    if (p == paused) return;
    paused = p;
    double now = real_seconds();
    if (p) {
      paused_since = now;
      std::fprintf(stderr, "[sim] paused at %.3f s virtual time (audio underruns so far %llu)\n", virt(),
                   static_cast<unsigned long long>(audio.underruns.load()));
    } else {
      paused_total += now - paused_since;
      rate_real = now;  // the speed is measured again from here
      rate_virt = virt();
      std::fprintf(stderr, "[sim] resumed after %.1f s (audio underruns so far %llu)\n", now - paused_since,
                   static_cast<unsigned long long>(audio.underruns.load()));
    }
    if (!audio_dev) return;
    if (!p) {
      std::lock_guard<std::mutex> g(audio.m);
      audio.primed = false;  // fill the buffer again before playing
    }
    SDL_PauseAudioDevice(audio_dev, p ? 1 : 0);
  }

  bool handle_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          quit = true;
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (e.button.button != SDL_BUTTON_LEFT) break;
          {
            SDL_Rect r = lcd_rect();
            SDL_Point p{e.button.x, e.button.y};
            if (SDL_PointInRect(&p, &r)) {
              pen = true;
              lcd_pen(p.x, p.y, true);
            } else if (int k = pad_at(p.x, p.y); k >= 0) {
              bool was = key_held_by_user(k);
              mouse_key = k;
              key_wanted(k, was, true);
            }
          }
          break;
        case SDL_MOUSEMOTION:
          if (pen && (e.motion.state & SDL_BUTTON_LMASK)) lcd_pen(e.motion.x, e.motion.y, true, true);
          break;
        case SDL_MOUSEBUTTONUP:
          if (e.button.button != SDL_BUTTON_LEFT) break;
          if (pen) {
            pen = false;
            lcd_pen(e.button.x, e.button.y, false);
          }
          if (mouse_key >= 0) {
            int k = mouse_key;
            mouse_key = -1;
            key_wanted(k, true, key_held_by_user(k));
          }
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          bool down = e.type == SDL_KEYDOWN;
          if (e.key.repeat) break;
          SDL_Keycode sym = e.key.keysym.sym;
          if (sym == SDLK_ESCAPE && down) quit = true;
          if (sym == SDLK_p && down) set_paused(!paused);
          if (sym == SDLK_F9 && down) {
            std::string p = session->output_path(session->options().profile.empty() ? "s3cev40-profile.txt"
                                                                                    : session->options().profile);
            std::fprintf(stderr, "[sim] %s\n", session->inspection().toggle(io(), p).c_str());
          }
          if (sym == SDLK_F12 && down) {
            std::string err, p = session->output_path("s3cev40-window-" + std::to_string(shots++) + ".png");
            if (save_shot(p, err))
              std::fprintf(stderr, "[sim] window screenshot %s\n", p.c_str());
            else
              std::fprintf(stderr, "[sim] %s\n", err.c_str());
          }
          int k = sym >= 0 && sym < 128 ? key_for_char(static_cast<char>(sym)) : -1;
          if (k >= 0) {
            bool was = key_held_by_user(k);
            if (down)
              keys_held |= 1u << k;
            else
              keys_held &= ~(1u << k);
            key_wanted(k, was, key_held_by_user(k));
          }
          break;
        }
        default:
          break;
      }
    }
    return !quit;
  }

  // --- drawing -------------------------------------------------------------
  void draw_contents() {
    SDL_SetRenderDrawColor(ren, 40, 44, 52, 255);
    SDL_RenderClear(ren);
    std::vector<uint8_t> levels;
    if (lcd) {
      io().lcd_levels(levels);
      void* pixels;
      int pitch;
      if (SDL_LockTexture(lcd, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < 240; ++y) {
          uint8_t* row = static_cast<uint8_t*>(pixels) + y * pitch;
          for (int x = 0; x < 320; ++x) {
            uint8_t l = static_cast<uint8_t>(255 - 17 * (levels[y * 320 + x] & 15));
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = l;
          }
        }
        SDL_UnlockTexture(lcd);
      }
      SDL_Rect r = lcd_rect();
      SDL_RenderCopy(ren, lcd, nullptr, &r);
    }
    // Keypad.
    for (int k = 0; k < 16; ++k) {
      SDL_Rect r = pad_rect(k);
      bool down = io().key_pressed(k);
      if (down)
        SDL_SetRenderDrawColor(ren, 230, 180, 60, 255);
      else
        SDL_SetRenderDrawColor(ren, 90, 96, 110, 255);
      SDL_RenderFillRect(ren, &r);
      std::string label = std::to_string(k);
      SDL_Color c = down ? SDL_Color{20, 20, 20, 255} : SDL_Color{240, 240, 240, 255};
      int ts = text_scale();
      text(r.x + (r.w - static_cast<int>(label.size()) * 8 * ts) / 2, r.y + (r.h - 16 * ts) / 2, label, c);
      text(r.x + 3, r.y + 2, std::string(1, kKeyMap[k]), SDL_Color{160, 170, 190, 255});
    }
    // LEDs and the 7-segment display.
    int y0 = pad_rect(15).y + pad_rect(15).h + 10 * u, x0 = pad_rect(0).x;
    for (int l = 0; l < 2; ++l) {
      SDL_Rect r{x0 + l * 24 * u, y0, 14 * u, 14 * u};
      bool lit = io().led(l);
      SDL_SetRenderDrawColor(ren, lit ? 255 : 70, lit ? 40 : 20, lit ? 40 : 20, 255);
      SDL_RenderFillRect(ren, &r);
      text(r.x, r.y + r.h + 2, l == 0 ? "L" : "R", SDL_Color{200, 200, 200, 255});
    }
    draw_segments(x0 + 56 * u, y0, io().segs());
    // Status line.
    sim::Picos t = io().now();
    char line[160];
    std::snprintf(line, sizeof line, "%10.3f s  x%.2f  audio %3zu ms  underruns %llu%s%s%s", t / 1e12, ratio,
                  audio.frames() * 1000 / static_cast<size_t>(audio_rate),
                  static_cast<unsigned long long>(audio.underruns.load()),
                  audio_dev ? "" : " (no audio device)", paused ? "  PAUSED (p)" : "",
                  session->options().record_session.empty() ? "" : "  REC");  // --record-session
    std::string status = line, prof = session->inspection().live_status();  // F9
    if (!prof.empty()) status += "  " + prof;
    text(kMargin, 2 * kMargin + 240 * u, status.c_str(), SDL_Color{220, 220, 220, 255});
  }

  void draw_segments(int x, int y, uint8_t latch) {
    uint8_t lit = static_cast<uint8_t>(~latch);  // active low
    int w = 20 * u, h = 18 * u, t = 3 * u;
    SDL_Rect seg[8] = {
        {x + t, y, w - 2 * t, t},              // a
        {x + w - t, y + t, t, h - t},          // b
        {x + w - t, y + h + t, t, h - t},      // c
        {x + t, y + 2 * h, w - 2 * t, t},      // d
        {x, y + h + t, t, h - t},              // e
        {x, y + t, t, h - t},                  // f
        {x + t, y + h, w - 2 * t, t},          // g
        {x + w + t, y + 2 * h, t, t},          // point
    };
    for (int i = 0; i < 8; ++i) {
      bool on = (lit >> i) & 1;
      SDL_SetRenderDrawColor(ren, on ? 255 : 60, on ? 60 : 30, on ? 40 : 30, 255);
      SDL_RenderFillRect(ren, &seg[i]);
    }
  }

  void draw() {
    draw_contents();
    SDL_RenderPresent(ren);
  }

  // --- pacing --------------------------------------------------------------
  void pump_audio() {
    size_t n;
    while ((n = io().pull_audio(pull_buf.data(), pull_buf.size() / 2)) > 0) {
      if (!audio_dev) continue;
      int rate = io().audio_rate();
      if (rate > 0 && rate != audio_rate) {  // the firmware set another rate
        audio_rate = rate;
        open_audio_device();
        if (!audio_dev) continue;
      }
      std::lock_guard<std::mutex> g(audio.m);
      audio.q.insert(audio.q.end(), pull_buf.begin(), pull_buf.begin() + static_cast<long>(2 * n));
      size_t max_frames = audio.target_frames * 4;  // 400 ms
      if (audio.q.size() > 2 * max_frames) {
        size_t drop = audio.q.size() - 2 * audio.target_frames;
        audio.q.erase(audio.q.begin(), audio.q.begin() + static_cast<long>(drop));
        audio.dropped.fetch_add(drop / 2);
      }
    }
  }

  double virt() { return io().now() / 1e12; }
  // At speed 1 the audio device's clock is the master: each slice nudges
  // the time base by 0.2 ms toward keeping the jitter buffer at its level,
  // so a sound card that plays a little faster or slower than the host
  // clock (all do, by some parts in a thousand) neither drains the buffer
  // into periodic underruns nor fills it.
  void follow_audio_clock() {
    if (!audio_dev || speed != 1.0) return;
    size_t level = audio.frames(), target = audio.target_frames;
    if (level < target * 8 / 10) r0 -= 0.0002;
    else if (level > target * 15 / 10) r0 += 0.0002;
  }
  void rebase() {
    r0 = real_seconds();
    v0 = virt();
  }
  // The speed is measured from the first slice on (not the wait for a
  // terminal or a debugger before it).
  void start() {
    started = true;
    rebase();
    start_real = real_seconds();
    start_virt = virt();
  }

  void maybe_render(double now) {
    if (now - last_render < 1.0 / 30) return;  // 30 frames a second leave the CPU to the board
    handle_events();
    draw();
    if (paused) {
      last_render = now;
      return;  // no speed is measured while paused
    }
    if (now - rate_real >= 1.0) {
      if (rate_real > 0) ratio = (virt() - rate_virt) / (now - rate_real);
      rate_real = now;
      rate_virt = virt();
    }
    last_render = now;
  }

  // While the board is held (the debugger, a terminal awaited): events and
  // drawing, and no catching up on the time it was held.
  bool while_held() override {
    double now = real_seconds();
    if (now - last_render >= 1.0 / 30) {
      handle_events();
      draw();
      last_render = now;
    }
    rebase();
    return !quit;
  }

  // Between slices: audio, events, drawing, and keeping virtual time at
  // real time x speed.
  bool between_slices() override {
    if (!started) start();
    update_holds();
    pump_audio();
    follow_audio_clock();
    double now = real_seconds();
    maybe_render(now);
    double v = virt();
    if (v < v0) rebase();  // the board was reset
    for (;;) {
      if (quit || g_stop_requested.load()) return false;
      if (paused) {
        maybe_render(real_seconds());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rebase();
        continue;
      }
      update_holds();
      double target = v0 + (real_seconds() - r0) * speed;
      if (v <= target) {
        if (target - v > kMaxLag * speed) {  // too far behind: no runaway catch-up
          v0 = v;
          r0 = real_seconds();
        }
        return true;
      }
      double ahead = (v - target) / speed;
      std::this_thread::sleep_for(std::chrono::duration<double>(std::min(ahead, 0.004)));
      pump_audio();
      maybe_render(real_seconds());
    }
  }
};

Window::Window() : impl_(std::make_unique<Impl>()) {}
Window::~Window() = default;

bool Window::open(int scale, double speed, std::string& error) {
  impl_->u = scale;
  impl_->speed = speed;
  if (!impl_->open(error)) {
    impl_.reset();  // closes SDL
    impl_ = std::make_unique<Impl>();
    impl_->win = nullptr;
    return false;
  }
  return true;
}

void Window::attach(Session& session) {
  impl_->attach(session);
  session.attach(impl_.get());
}

void Window::detach() {
  Impl& w = *impl_;
  if (!w.session) return;
  w.session->attach(nullptr);
  if (!w.started) w.start();
  if (w.paused) w.set_paused(false);  // a pause running at the end counts as paused time
  double real = real_seconds() - w.start_real - w.paused_total, virt = w.virt() - w.start_virt;
  std::fprintf(stderr,
               "[sim] window: %.1f s virtual in %.1f s real running (x%.2f, %.1f s paused), audio underruns %llu, "
               "%llu frames dropped\n",
               virt, real, real > 0 ? virt / real : 0.0, w.paused_total,
               static_cast<unsigned long long>(w.audio.underruns.load()),
               static_cast<unsigned long long>(w.audio.dropped.load()));
  w.session = nullptr;
}

}  // namespace frontend
