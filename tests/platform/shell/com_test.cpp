// The association object cannot be created without COM; a test object stands in for it.
#include "platform/shell/com.h"
#include "platform/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// A stack object stands in for the registration: its reference count is a plain integer and
// Release never frees anything. QueryInterface answers only this interface and IUnknown, adding
// one reference each time.
struct FakeRegistration : IApplicationAssociationRegistration {
    int refs = 1;
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualGUID(iid, IID_IApplicationAssociationRegistration) || IsEqualGUID(iid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override
    {
        return (ULONG)++refs;
    }
    ULONG Release() override
    {
        return (ULONG)--refs;
    }
    HRESULT QueryCurrentDefault(LPCWSTR, ASSOCIATIONTYPE, ASSOCIATIONLEVEL, LPWSTR* answer) override
    {
        // The answer is allocated with CoTaskMemAlloc, terminator included, so the caller has to
        // free it with CoTaskMemFree.
        static const WCHAR text[] = u"OtherPlayer.avi";
        *answer = (LPWSTR)CoTaskMemAlloc(sizeof text);
        memcpy(*answer, text, sizeof text);
        return S_OK;
    }
    // Only QueryCurrentDefault and SetAppAsDefault report success; the other queries answer
    // E_NOTIMPL.
    HRESULT QueryAppIsDefault(LPCWSTR, ASSOCIATIONTYPE, ASSOCIATIONLEVEL, LPCWSTR, BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT QueryAppIsDefaultAll(ASSOCIATIONLEVEL, LPCWSTR, BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT SetAppAsDefault(LPCWSTR, LPCWSTR, ASSOCIATIONTYPE) override
    {
        return S_OK;
    }
    HRESULT SetAppAsDefaultAll(LPCWSTR) override
    {
        return E_NOTIMPL;
    }
    HRESULT ClearUserAssociations() override
    {
        return E_NOTIMPL;
    }
};

} // namespace

TEST(Com, CreationFailsWithoutComSoTheRegistryIsUsed)
{
    // The pointer starts out non-null to show that a failed creation writes null into it.
    void* object = (void*)1;
    EXPECT_EQ(CO_E_NOTINITIALIZED,
              CoCreateInstance(CLSID_ApplicationAssociationRegistration, nullptr, CLSCTX_INPROC,
                               IID_IApplicationAssociationRegistration, &object));
    EXPECT_EQ(nullptr, object);
    // A null output pointer is answered with E_POINTER rather than the COM error.
    EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_ApplicationAssociationRegistration, nullptr, CLSCTX_INPROC,
                                          IID_IApplicationAssociationRegistration, nullptr));
    // Freeing null has to be accepted quietly.
    CoTaskMemFree(nullptr);
}

TEST(Com, TestObjectIsHandedOut)
{
    FakeRegistration fake;
    // While the hook is set, creating the association class hands out this object. refs goes from
    // 1 to 2 because the call adds one reference.
    test_shell_set_association_object(&fake);
    IApplicationAssociationRegistration* reg = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ApplicationAssociationRegistration, nullptr, CLSCTX_INPROC,
                                     IID_IApplicationAssociationRegistration, (void**)&reg));
    ASSERT_EQ(&fake, reg);
    EXPECT_EQ(2, fake.refs);
    LPWSTR answer = nullptr;
    ASSERT_EQ(S_OK, reg->QueryCurrentDefault(u".avi", AT_FILEEXTENSION, AL_EFFECTIVE, &answer));
    EXPECT_EQ(std::u16string(u"OtherPlayer.avi"), std::u16string(answer));
    CoTaskMemFree(answer);
    reg->Release();
    EXPECT_EQ(1, fake.refs);
    // Another class is still not available.
    void* other = nullptr;
    // The hook covers only the association class; any other class id still fails.
    EXPECT_EQ(CO_E_NOTINITIALIZED,
              CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_INPROC, IID_IUnknown, &other));
    // Clearing the hook brings back the failure from the first test.
    test_shell_set_association_object(nullptr);
    EXPECT_EQ(CO_E_NOTINITIALIZED,
              CoCreateInstance(CLSID_ApplicationAssociationRegistration, nullptr, CLSCTX_INPROC,
                               IID_IApplicationAssociationRegistration, (void**)&reg));
}
