// Test hooks: used only by tests and benchmarks, never by the program itself.
// Each area of the layer keeps its hooks in its own section below.
#pragma once

#include "platform/win_types.h"

// ---------------------------------------------------------------------------------------------
// Window system: pumping, injected input, reading pixels, fake monitors, modal-loop callback.
// ---------------------------------------------------------------------------------------------

// Chooses the memory display (no screen: backing stores are the screen) and resets the window
// system: every window destroyed, classes unregistered, queue, timers, focus, capture, key state
// and clock offset cleared, monitors back to the default (one 1920 x 1080 primary at 0,0).
// Call at the start of each test, on the thread that will run the window code.
void test_use_memory_display(void);

// The same reset on the x11 display (DISPLAY must name a server). Returns 1, or 0 when no X
// server answers (the memory display is in use then).
int test_use_x11_display(void);
// The X window id showing a top-level window on the x11 display, 0 otherwise.
unsigned long test_x11_window(HWND hwnd);

// Dispatches every message that is ready (posted and input messages, paint, due timers) until
// none is left, then shows the changed rectangles; never waits. A posted quit is left pending,
// so the next GetMessageA still returns 0. Returns how many messages were dispatched.
int test_pump_until_idle(void);
// 1 with *exit_code set when PostQuitMessage has been called and the quit not yet retrieved.
int test_quit_pending(int* exit_code);

// Moves the window system's clock forward (timers and double-click timing read it).
void test_advance_clock(unsigned ms);
// Holds the window system's clock where it stands (on) or lets it run again (off, from where it
// stood): while held, only test_advance_clock moves it, so a timer fires only when the test says
// and never because the machine was slow. A reset of the window system lets it go.
void test_hold_clock(int on);

// Injected input, screen coordinates, routed at once as the display's own input would be.
// button: 0 left, 1 right, 2 middle. text: the UTF-8 the key types (null: derived from vkey).
void test_inject_mouse_move(int x, int y);
void test_inject_mouse_button(int button, int down, int x, int y);
void test_inject_mouse_wheel(int delta, int x, int y);
void test_inject_key(int vkey, int down, const char* text);

// The display's close request for a top-level window (the window manager's close button).
void test_request_close(HWND hwnd);

// Reads width x height pixels (BGRX, 0x00RRGGBB values) of hwnd's top-level backing store,
// starting at client point (x, y) of hwnd; pixels outside the store read as 0. Returns 1, or 0
// for a dead window.
int test_read_pixels(HWND hwnd, int x, int y, int width, int height, uint32_t* out);
// One pixel as COLORREF (0x00BBGGRR), or CLR_INVALID (0xFFFFFFFF) outside / dead window.
COLORREF test_pixel(HWND hwnd, int x, int y);

// Fake monitors for the memory display, in device order. Null device_name gives
// "\\.\DISPLAYn" (n = position + 1); bits 0 gives 32, frequency 0 gives 60.
struct TestMonitor {
    const char* device_name;
    int left;
    int top;
    int width;
    int height;
    DWORD state_flags; // DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, _PRIMARY_DEVICE, _MIRRORING_DRIVER
    int bits_per_pixel;
    int frequency;
};
// count 0 restores the default monitor. At most 16.
void test_set_monitors(const TestMonitor* monitors, int count);

// Called on the window thread when a modal loop (dialog, message box, menu, file dialog)
// starts, with the modal window, before its loop waits for input. Null clears it.
typedef void (*TestModalLoopCallback)(HWND modal_window, void* user);
void test_set_modal_loop_callback(TestModalLoopCallback callback, void* user);

// The pointer shape the memory display shows over hwnd's top-level window: 0 arrow, 1 hand,
// 2 I-beam, 3 wait; -1 for a dead window or another display.
int test_cursor_shape(HWND hwnd);

// How many rectangles the display has been asked to show for hwnd's top-level window.
int test_present_count(HWND hwnd);

// How many characters of the UTF-8 text no face of the font (null: the default GUI font) can
// draw, i.e. would come out as missing-glyph boxes.
int test_text_missing_glyphs(HFONT font, const char* utf8);

// ---------------------------------------------------------------------------------------------
// Sound: choosing the sink, the virtual sink's captured PCM.
// ---------------------------------------------------------------------------------------------
#include "platform/sound/dsound.h"

#include <cstdint>
#include <vector>

// The sink that DirectSoundCreate uses from now on: "sdl", "virtual" or "none"; null goes back
// to the environment's choice (QV_SOUND_SINK, default "sdl").
void qv_test_sound_set_sink(const char* name);

// Manual time: while on, the layer's clock (timeGetTime and the virtual sink) stands still at
// now_ns and moves only by qv_test_clock_advance. Off returns to the monotonic clock.
void qv_test_clock_manual(int on, uint64_t now_ns);
void qv_test_clock_advance(uint64_t ns);

// The version GetVersionExA reports (major 0: the built-in current version); fail non-zero
// makes it fail.
void qv_test_set_windows_version(DWORD major, DWORD minor, int fail);

// Every CreateSoundBuffer call since the last clear: its flags, size, wave format and result.
struct QvSoundBufferRequest {
    DWORD flags;
    DWORD bytes;
    DWORD desc_size;
    WAVEFORMATEXTENSIBLE format; // only the leading WAVEFORMATEX when cbSize is 0
    HRESULT result;
};
std::vector<QvSoundBufferRequest> qv_test_sound_buffer_requests(void);
void qv_test_sound_clear_buffer_requests(void);

// Makes the next count calls of IDirectSoundBuffer::Lock (or GetCurrentPosition) fail.
void qv_test_sound_fail_lock(int count);
void qv_test_sound_fail_position(int count);

// The SDL sink's faults, as a machine without sound or a failing device shows them:
// the next count device opens fail; how many opens succeeded since the process began; the
// next count looks at an open device find it gone (unplugged); the library stops calling back
// (mute non-zero) or calls back again; the sound library's start waits (hold non-zero) until
// released, as a start stuck inside a driver.
void qv_test_sound_sdl_fail_opens(int count);
int qv_test_sound_sdl_opens(void);
void qv_test_sound_sdl_lose_device(int count);
void qv_test_sound_sdl_mute_callbacks(int mute);
void qv_test_sound_sdl_hold_start(int hold);

// Capture of the virtual sink: the PCM that passed the play cursor of every virtual buffer,
// in runs of continuous play, each with the layer-clock time at which its first frame played.
// The SDL sink adds what its device took of a buffer, a run for each period, at the time the
// device took it (the period is heard from then on).
struct QvSoundCaptureRun {
    uint64_t play_ns;
    int sample_rate;
    int block_align;
    // Which virtual buffer it came from (buffers are numbered as they are made); 0 for a device.
    uint64_t buffer_serial;
    std::vector<uint8_t> pcm;
};
// Starts capturing afresh (drops what was held).
void qv_test_sound_capture_start(void);
// Brings every playing virtual buffer up to now, stops capturing and hands over the runs.
std::vector<QvSoundCaptureRun> qv_test_sound_capture_take(void);

// The virtual sink's exact play position: frames played by buffer since it was created,
// with the fraction of the frame in play; -1 for a buffer of another sink.
double qv_test_sound_played_frames(IDirectSoundBuffer* buffer);

// ---------------------------------------------------------------------------------------------
// Direct3D 9: multisampling answer, virtual vertical blank.
// ---------------------------------------------------------------------------------------------

// 4x multisampling: CheckDeviceMultiSampleType answers D3D_OK for D3DMULTISAMPLE_4_SAMPLES when
// `available` is 1, D3DERR_NOTAVAILABLE when 0 (the default).
void d3d9_test_set_multisample(int available);

// The virtual vertical blank that Present waits for: `hz` blanks a second (60 by default); 0
// makes Present return without waiting.
void d3d9_test_set_vblank_hz(int hz);

// Adapters of the next Direct3DCreate9: `count` entries with the given driver and display device
// names, in ordinal order. A negative count goes back to one adapter per desktop display.
struct D3d9TestAdapter {
    const char* driver;
    const char* device_name;
};
void d3d9_test_set_adapters(const D3d9TestAdapter* adapters, int count);

// Calls that fail until reset with 0: a set of the flags below.
enum : unsigned {
    D3D9_FAIL_CREATE = 1u << 0,               // Direct3DCreate9 gives null
    D3D9_FAIL_CREATE_DEVICE = 1u << 1,        // CreateDevice: D3DERR_NOTAVAILABLE
    D3D9_FAIL_CREATE_TEXTURE = 1u << 2,       // CreateTexture: D3DERR_OUTOFVIDEOMEMORY
    D3D9_FAIL_CREATE_VERTEX_BUFFER = 1u << 3, // CreateVertexBuffer: D3DERR_OUTOFVIDEOMEMORY
    D3D9_FAIL_CREATE_SURFACE = 1u << 4,       // CreateOffscreenPlainSurface: D3DERR_OUTOFVIDEOMEMORY
};
void d3d9_test_set_failing(unsigned calls);

// Number of Direct3D objects alive in the process (IDirect3D9, devices and resources).
int d3d9_test_live_objects(void);

// Called by Present for every band of the picture it puts into the window: rows y to y + rows - 1
// of a width x height BGRX picture covering the client area, pitch bytes a row, valid only
// during the call. A Present puts its picture top to bottom. Null removes the observer.
typedef void (*D3d9PresentObserver)(void* context, HWND window, int y, int rows, int width, int height,
                                    const void* bgrx, int pitch);
void d3d9_test_set_present_observer(D3d9PresentObserver observer, void* context);

struct D3DPRESENT_PARAMETERS;
// The present parameters that the last CreateDevice received, and its behaviour flags.
int d3d9_test_last_device_params(D3DPRESENT_PARAMETERS* params, DWORD* behaviour);

// ---------------------------------------------------------------------------------------------
// Controls: the memory display's clipboard.
// ---------------------------------------------------------------------------------------------

// Puts a UTF-8 text on the memory display's clipboard (null empties it: a paste then does
// nothing). The x11 display uses the X clipboard and ignores this.
void test_set_clipboard_text(const char* utf8);
// The clipboard's text as an edit field would paste it, cut to size - 1 bytes; its length, or
// -1 when the clipboard holds nothing.
int test_clipboard_text(char* buffer, int size);

// ---------------------------------------------------------------------------------------------
// Menus: what an open menu shows, for tests that answer a menu from the modal-loop callback (or
// from a window procedure the menu's loop calls). Input goes in through the injection hooks above.
// ---------------------------------------------------------------------------------------------

// How many popups are open in the menu being tracked, 0 when none is (or only the menu bar is
// highlighted, after Alt or F10).
int test_menu_popup_count(void);
// The menu and the window of open popup `level` (0 the first, the innermost last); null beyond.
HMENU test_menu_popup(int level);
HWND test_menu_popup_window(int level);
// The highlighted item of popup `level`, or with level -1 of the menu bar being tracked; -1 none.
int test_menu_hot_item(int level);
// Where item `item` of open popup `level` is, in screen coordinates.
BOOL test_menu_item_rect(int level, int item, RECT* screen);
// Where item `item` of a top-level window's menu bar is, in screen coordinates (tracked or not).
BOOL test_menu_bar_item_rect(HWND hwnd, int item, RECT* screen);

// ---------------------------------------------------------------------------------------------
// Dialogs: no hooks of their own. A test answers a dialog, a message box or the Open dialog from
// the modal-loop callback above: it reads the controls (GetDlgItem, GetWindowTextA; a message
// box's text is control 0xFFFF; the Open dialog's ids are in platform/dialogs/dlgs.h, its folder
// is the text of stc1), injects keys and clicks (handled once the callback returns, in the
// dialog's own loop), or calls EndDialog.
// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Shell, registry, drives and locale.
// ---------------------------------------------------------------------------------------------
#include "platform/shell/shell.h"

#include <string>

// Dropped files on the memory display (window thread). Drops the paths at a screen point as the
// display's own drop would: the deepest accepting window there gets WM_DROPFILES posted (not yet
// dispatched). Returns 1 when a window took the drop, 0 when none accepts at that point.
int test_drop_files(const char* const* paths, int count, int x, int y);
// The same from a text/uri-list body (file URIs, one a line), parsed exactly as an XDND drop is.
int test_drop_uri_list(const char* uri_list, size_t length, int x, int y);

// ShellExecuteA: while capturing, calls are recorded and nothing is started (the result is 42).
struct TestShellExecuteCall {
    std::string verb; // "" for null
    std::string file;
    std::string parameters;
    std::string directory;
    int show;
};
void test_shell_capture_execute(int on); // on or off; both clear the record
std::vector<TestShellExecuteCall> test_shell_execute_calls(void);
// The program ShellExecuteA starts (looked up in PATH as posix_spawnp does); null: "xdg-open".
void test_shell_set_opener(const char* program);
// How many times SHChangeNotify has been called since the last reset (reset with 1).
int test_shell_change_notify_count(int reset);

// Makes CoCreateInstance of the association registration class hand out this object (with
// AddRef for each); null goes back to failing with CO_E_NOTINITIALIZED. The hook keeps no
// reference of its own: the test keeps the object alive while it is set.
void test_shell_set_association_object(IApplicationAssociationRegistration* object);

// Fake drives: while set (count >= 0), the drive calls use this list instead of the mount table.
// type is a DRIVE_* value; folder is where the volume is mounted (its readability is what
// GetVolumeInformationA checks); file_system like "udf". count -1 goes back to the mount table.
struct TestDrive {
    char letter;
    UINT type;
    const char* folder;
    const char* file_system;
};
void test_shell_set_drives(const TestDrive* drives, int count);
// Reads this file as the mount table instead of /proc/self/mounts (null: the real one).
void test_shell_set_mount_table(const char* path);

// Fake locale: GetSystemDefaultLCID reads this name instead of the environment (null: the
// environment again).
void test_shell_set_locale(const char* name);

// Registry store faults: the next count times a save of a hive file reaches the step, the step
// fails with the errno error (count 0: none fail). A failed write stands for a full disk, a
// failed fsync for an I/O error.
enum TestRegistryStep { TEST_REGISTRY_WRITE, TEST_REGISTRY_FSYNC, TEST_REGISTRY_RENAME };
void test_registry_fail(int step, int error, int count);
// Hive files saved (renamed into place) and fsync calls made since the last reset (reset 1).
void test_registry_save_counts(int* saves, int* fsyncs, int reset);
