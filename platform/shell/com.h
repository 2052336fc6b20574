// The little of COM the player touches: the application association registration object,
// its interface, and the task allocator that frees the texts the object hands out.
//
// COM is never initialised in this process, so CoCreateInstance fails with
// CO_E_NOTINITIALIZED, exactly as on a desktop where the caller has not initialised COM; the
// player then keeps file associations in the registry (winreg.h). Tests can make
// CoCreateInstance hand out an object of their own (test_shell_set_association_object in
// platform/test_hooks.h). Window thread.
#pragma once

#include "platform/win_types.h"

#include <cstddef>

#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
typedef DWORD CLSCTX;
typedef const GUID& REFCLSID;

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default; // released through Release, never deleted from outside
};
typedef IUnknown* LPUNKNOWN;

enum ASSOCIATIONTYPE {
    AT_FILEEXTENSION = 0,
    AT_URLPROTOCOL = 1,
    AT_STARTMENUCLIENT = 2,
    AT_MIMETYPE = 3,
};

enum ASSOCIATIONLEVEL {
    AL_MACHINE = 0,
    AL_EFFECTIVE = 1,
    AL_USER = 2,
};

// The published interface, methods in their published order. QueryCurrentDefault hands out a
// text allocated with CoTaskMemAlloc, which the caller frees with CoTaskMemFree.
struct IApplicationAssociationRegistration : IUnknown {
    virtual HRESULT QueryCurrentDefault(LPCWSTR query, ASSOCIATIONTYPE type, ASSOCIATIONLEVEL level,
                                        LPWSTR* association) = 0;
    virtual HRESULT QueryAppIsDefault(LPCWSTR query, ASSOCIATIONTYPE type, ASSOCIATIONLEVEL level,
                                      LPCWSTR app_registry_name, BOOL* is_default) = 0;
    virtual HRESULT QueryAppIsDefaultAll(ASSOCIATIONLEVEL level, LPCWSTR app_registry_name,
                                         BOOL* is_default) = 0;
    virtual HRESULT SetAppAsDefault(LPCWSTR app_registry_name, LPCWSTR set, ASSOCIATIONTYPE type) = 0;
    virtual HRESULT SetAppAsDefaultAll(LPCWSTR app_registry_name) = 0;
    virtual HRESULT ClearUserAssociations() = 0;

  protected:
    ~IApplicationAssociationRegistration() = default;
};

extern const GUID CLSID_ApplicationAssociationRegistration; // 591209C7-767B-42B2-9FBA-44EE4615F2C7
extern const GUID IID_IApplicationAssociationRegistration;  // 4E530B0A-E611-4C77-A3AC-9031D022281B
extern const GUID IID_IUnknown;                             // 00000000-0000-0000-C000-000000000046

int IsEqualGUID(REFGUID a, REFGUID b);

// *object is set to null on failure. Without a test object: CO_E_NOTINITIALIZED for every class
// (E_POINTER for a null object pointer, CLASS_E_NOAGGREGATION with an outer object).
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);

// The task allocator: any thread; CoTaskMemFree(null) does nothing.
LPVOID CoTaskMemAlloc(size_t size);
void CoTaskMemFree(LPVOID memory);
