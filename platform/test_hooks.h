// Test hooks: used only by tests and benchmarks, never by the program itself.
// Each area of the layer keeps its hooks in its own section below.
#pragma once

#include "platform/win_types.h"

// ---------------------------------------------------------------------------------------------
// Window system: pumping, injected input, reading pixels, fake monitors, modal-loop callback.
// ---------------------------------------------------------------------------------------------



// ---------------------------------------------------------------------------------------------
// Sound: choosing the sink, the virtual sink's captured PCM.
// ---------------------------------------------------------------------------------------------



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

// Called by every Present with the picture it hands to the window: width x height BGRX pixels,
// pitch bytes a row, valid only during the call. Null removes the observer.
typedef void (*D3d9PresentObserver)(void* context, HWND window, const void* bgrx, int width, int height,
                                    int pitch);
void d3d9_test_set_present_observer(D3d9PresentObserver observer, void* context);

struct D3DPRESENT_PARAMETERS;
// The present parameters that the last CreateDevice received, and its behaviour flags.
int d3d9_test_last_device_params(D3DPRESENT_PARAMETERS* params, DWORD* behaviour);




// ---------------------------------------------------------------------------------------------
// Shell, registry, drives and locale (later).
// ---------------------------------------------------------------------------------------------
