// CoCreateInstance without COM: no class can be created because COM is never initialised in
// this process; tests may hand out an association object of their own.
#include "platform/shell/com.h"

#include "platform/test_hooks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

const GUID CLSID_ApplicationAssociationRegistration = {
    0x591209C7, 0x767B, 0x42B2, {0x9F, 0xBA, 0x44, 0xEE, 0x46, 0x15, 0xF2, 0xC7}};
const GUID IID_IApplicationAssociationRegistration = {
    0x4E530B0A, 0xE611, 0x4C77, {0xA3, 0xAC, 0x90, 0x31, 0xD0, 0x22, 0x28, 0x1B}};
const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace
{

// Atomic so that the test hook may store the object while CoCreateInstance loads it; nothing here
// calls AddRef or Release on it.
std::atomic<IApplicationAssociationRegistration*> test_object{nullptr};

} // namespace

int IsEqualGUID(REFGUID a, REFGUID b)
{
    // Equal only when all four fields match; Data4, the one array, is compared byte by byte.
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    IApplicationAssociationRegistration* fake = test_object.load();
    // Only the association class, asked for in-process, reaches the test object; its
    // QueryInterface decides whether iid is supported and fills *object, and every other request
    // ends in CO_E_NOTINITIALIZED.
    if (fake && IsEqualGUID(clsid, CLSID_ApplicationAssociationRegistration) && (context & CLSCTX_INPROC))
        return fake->QueryInterface(iid, object);
    return CO_E_NOTINITIALIZED;
}

LPVOID CoTaskMemAlloc(size_t size)
{
    // A zero size is raised to 1 so that malloc gives a distinct pointer and not a possible null a
    // caller would read as failure.
    return malloc(size ? size : 1);
}

void CoTaskMemFree(LPVOID memory)
{
    // free of null does nothing, which keeps CoTaskMemFree(null) harmless.
    free(memory);
}

void test_shell_set_association_object(IApplicationAssociationRegistration* object)
{
    test_object.store(object);
}
