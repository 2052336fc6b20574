// What the file-association tests share: a registry store of their own in a temporary folder,
// registry values read and written whole (type and bytes), and a stand-in association object
// that keeps effective defaults per extension and records what it was asked to do.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_hooks.h"
#include "tests/common/test_support.h"
#include "ui/layer_services.h"

// A registry value as stored: absent, or a type with its exact bytes.
struct RegValue {
    bool present = false;
    DWORD type = REG_NONE;
    std::string data;
    bool operator==(const RegValue& other) const
    {
        return present == other.present && (!present || (type == other.type && data == other.data));
    }
};

inline RegValue reg_absent(void)
{
    return {};
}

// A REG_SZ with its terminating NUL counted, as the player writes texts.
inline RegValue reg_text(const std::string& text)
{
    return {true, REG_SZ, text + std::string(1, '\0')};
}

inline RegValue reg_raw(DWORD type, const std::string& data)
{
    return {true, type, data};
}

inline std::ostream& operator<<(std::ostream& out, const RegValue& v)
{
    if (!v.present)
        return out << "(absent)";
    out << "type " << v.type << ", " << v.data.size() << " bytes \"";
    for (size_t i = 0; i < v.data.size() && i < 80; i++)
        out << (v.data[i] == 0 ? std::string("\\0") : std::string(1, v.data[i]));
    return out << (v.data.size() > 80 ? "...\"" : "\"");
}

inline RegValue reg_read(HKEY root, const char* path, const char* name)
{
    RegValue v;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return v;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size, '\0');
        if (RegQueryValueExA(key, name, nullptr, &v.type, (BYTE*)data.data(), &size) == ERROR_SUCCESS) {
            v.present = true;
            v.data = data.substr(0, size);
        }
    }
    RegCloseKey(key);
    return v;
}

inline void reg_write(HKEY root, const char* path, const char* name, const RegValue& v)
{
    if (!v.present)
        return;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, name, 0, v.type, (const BYTE*)v.data.data(), (DWORD)v.data.size()));
    RegCloseKey(key);
}

// What makes an extension that names the ProgID the player's: the ProgID's open command (here
// of an earlier copy of the player, as another install would leave it).
inline const char* const EARLIER_OPEN_COMMAND = "\"/opt/earlier/qvplayer\" \"%1\"";
inline void reg_write_open_command(const std::string& prog_id)
{
    reg_write(HKEY_CLASSES_ROOT, (prog_id + "\\shell\\open\\command").c_str(), nullptr,
              reg_text(EARLIER_OPEN_COMMAND));
}

inline bool reg_key_exists(HKEY root, const char* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Points the registry at a fresh temporary folder for the test's lifetime.
struct TempRegistry {
    std::string dir;
    std::string folder;
    TempRegistry()
    {
        dir = qv_make_temp_dir("assoc");
        folder = dir + "/hives";
        setenv("QV_REGISTRY_DIR", folder.c_str(), 1);
    }
    ~TempRegistry()
    {
        chmod(folder.c_str(), 0755);
        chmod(hive("HKEY_CLASSES_ROOT").c_str(), 0644);
        chmod(hive("HKEY_LOCAL_MACHINE").c_str(), 0644);
        unsetenv("QV_REGISTRY_DIR");
        qv_remove_tree(dir);
    }
    std::string hive(const char* name) const
    {
        return folder + "/" + name + ".reg";
    }
};

inline std::string utf8_of(LPCWSTR wide)
{
    char text[2048] = {};
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// The association object as a test supplies it: effective defaults per extension; an
// application made the default takes the ProgID its capabilities name for the extension, as
// the system's object does.
struct StandInAssociations : IApplicationAssociationRegistration {
    int refs = 1;
    std::map<std::string, std::string> defaults; // extension -> effective default ProgID
    bool queries_fail = false;
    struct SetCall {
        std::string app;
        std::string extension;
        ASSOCIATIONTYPE type;
    };
    std::vector<SetCall> set_calls;
    std::vector<std::string> queried;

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
    HRESULT QueryCurrentDefault(LPCWSTR query, ASSOCIATIONTYPE type, ASSOCIATIONLEVEL level,
                                LPWSTR* answer) override
    {
        *answer = nullptr;
        queried.push_back(utf8_of(query));
        if (queries_fail || type != AT_FILEEXTENSION || level != AL_EFFECTIVE)
            return E_FAIL;
        auto found = defaults.find(utf8_of(query));
        if (found == defaults.end())
            return (HRESULT)0x80070483L; // no application is associated
        const int units = MultiByteToWideChar(CP_UTF8, 0, found->second.c_str(), -1, nullptr, 0);
        *answer = (LPWSTR)CoTaskMemAlloc((size_t)units * sizeof(WCHAR));
        MultiByteToWideChar(CP_UTF8, 0, found->second.c_str(), -1, *answer, units);
        return S_OK;
    }
    HRESULT QueryAppIsDefault(LPCWSTR, ASSOCIATIONTYPE, ASSOCIATIONLEVEL, LPCWSTR, BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT QueryAppIsDefaultAll(ASSOCIATIONLEVEL, LPCWSTR, BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT SetAppAsDefault(LPCWSTR app, LPCWSTR set, ASSOCIATIONTYPE type) override
    {
        const std::string name = utf8_of(app);
        const std::string extension = utf8_of(set);
        set_calls.push_back({name, extension, type});
        const std::string key = "Software\\" + name + "\\Capabilities\\FileAssociations";
        RegValue prog_id = reg_read(HKEY_LOCAL_MACHINE, key.c_str(), extension.c_str());
        if (name.empty() || !prog_id.present || prog_id.type != REG_SZ)
            return E_INVALIDARG; // not a registered application
        defaults[extension] = prog_id.data.c_str();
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
