#include "ui/file_assoc_registry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace
{

IApplicationAssociationRegistration* assoc_object = nullptr;

// The apply open now: handles on the two hives the associations write, held so that the
// store saves everything written in between once, when they are closed.
struct AssocApply {
    int depth = 0;  // nested assoc_apply_begin calls
    int usable = 0; // the classes hive could be opened for writing
    HKEY classes = nullptr;
    HKEY machine = nullptr;
};
AssocApply assoc_apply;

// Formats into size bytes and terminates at the last byte, whatever the length.
void format_bounded(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, size, format, args);
    va_end(args);
    buffer[size - 1] = 0;
}

int begins_with_dot(const char* extension)
{
    return extension != nullptr && extension[0] == '.';
}

void make_prog_id(char* prog_id, const char* app_name, const char* extension)
{
    format_bounded(prog_id, ASSOC_NAME_SIZE, "%s%s", app_name, extension);
}

void make_backup_name(char* name, const char* app_name)
{
    format_bounded(name, ASSOC_NAME_SIZE, "%s.backup", app_name);
}

int create_key(HKEY root, const char* path, REGSAM rights, HKEY* key)
{
    *key = nullptr;
    return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, rights, nullptr, key, nullptr) ==
           ERROR_SUCCESS;
}

// 1 when the value was stored.
int set_text_value(HKEY key, const char* name, const char* text)
{
    return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1) == ERROR_SUCCESS;
}

// Creates the key with write access and sets one text value in it. 0 when the key cannot be
// created or the value cannot be stored. Outside an apply the close is what saves the value:
// a close that fails is a value that was not stored.
int write_one_value(HKEY root, const char* path, const char* name, const char* text)
{
    HKEY key;
    if (!create_key(root, path, KEY_WRITE, &key))
        return 0;
    const int stored = set_text_value(key, name, text);
    const int saved = RegCloseKey(key) == ERROR_SUCCESS;
    return stored && saved;
}

// A value read into a 512-byte buffer, as the registry hands it out.
struct ValueRead {
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    DWORD size = 0;                  // bytes read; on ERROR_MORE_DATA the size the value needs
    char text[ASSOC_NAME_SIZE] = {}; // cut at 511 characters, always terminated
};

void read_value(HKEY key, const char* name, ValueRead* value)
{
    value->size = sizeof value->text;
    value->status = RegQueryValueExA(key, name, nullptr, &value->type, (BYTE*)value->text, &value->size);
    value->text[sizeof value->text - 1] = 0;
}

int is_nonempty_text(const ValueRead& value)
{
    return value.status == ERROR_SUCCESS && value.type == REG_SZ && value.size != 0;
}

// A value that holds something but does not fit the text buffer, or is not text at all: it
// is another program's, and it is kept whole when it must be set aside or put back, so that
// no earlier association is cut short or dropped.
int is_other_value(const ValueRead& value)
{
    if (value.status == ERROR_MORE_DATA)
        return 1;
    return value.status == ERROR_SUCCESS && value.type != REG_SZ && value.size != 0;
}

// Copies value from (null: the default) to value to (null: the default) of the same key, with
// its type and every byte. 1 when copied.
int copy_value_whole(HKEY key, const char* from, const char* to)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key, from, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return 0;
    std::vector<BYTE> data(size != 0 ? size : 1);
    if (RegQueryValueExA(key, from, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        return 0;
    return RegSetValueExA(key, to, 0, type, data.data(), size) == ERROR_SUCCESS;
}

// Converts text into a zero-filled buffer of 512 UTF-16 units, always terminated. 0 when it
// does not convert.
int to_wide(const char* text, WCHAR* wide)
{
    memset(wide, 0, ASSOC_NAME_SIZE * sizeof(WCHAR));
    const int written = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, ASSOC_NAME_SIZE);
    wide[ASSOC_NAME_SIZE - 1] = 0;
    return written != 0;
}

} // namespace

int assoc_registration_open(void)
{
    if (assoc_object == nullptr) {
        void* object = nullptr;
        if (FAILED(CoCreateInstance(CLSID_ApplicationAssociationRegistration, nullptr,
                                    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                    IID_IApplicationAssociationRegistration, &object)))
            object = nullptr;
        assoc_object = (IApplicationAssociationRegistration*)object;
    }
    return 1;
}

int assoc_registration_release(void)
{
    if (assoc_object != nullptr) {
        assoc_object->Release();
        assoc_object = nullptr;
    }
    return 1;
}

IApplicationAssociationRegistration* assoc_registration_object(void)
{
    return assoc_object;
}

int assoc_query_current_default(IApplicationAssociationRegistration* object, const char* extension,
                                char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = 0;
    if (object == nullptr || extension == nullptr)
        return 0;
    WCHAR wide[ASSOC_NAME_SIZE];
    if (!to_wide(extension, wide))
        return 0;
    LPWSTR answer = nullptr;
    if (FAILED(object->QueryCurrentDefault(wide, AT_FILEEXTENSION, AL_EFFECTIVE, &answer)) ||
        answer == nullptr)
        return 0;
    const int size_limit = size > 0x7fffffff ? 0x7fffffff : (int)size;
    const int written = WideCharToMultiByte(CP_ACP, 0, answer, -1, buffer, size_limit, nullptr, nullptr);
    CoTaskMemFree(answer);
    // An answer longer than the buffer is not handed out cut: a cut ProgID names nothing.
    if (written == 0) {
        buffer[0] = 0;
        return 0;
    }
    buffer[size - 1] = 0;
    return 1;
}

int assoc_set_app_as_default(IApplicationAssociationRegistration* object, const char* app_name,
                             const char* extension)
{
    if (object == nullptr || app_name == nullptr || extension == nullptr)
        return 1;
    WCHAR wide_name[ASSOC_NAME_SIZE];
    WCHAR wide_extension[ASSOC_NAME_SIZE];
    to_wide(app_name, wide_name);
    to_wide(extension, wide_extension);
    object->SetAppAsDefault(wide_name, wide_extension, AT_FILEEXTENSION);
    return 1;
}

int assoc_write_capabilities(const char* app_name, const char* extension, const char* prog_id,
                             const char* description)
{
    if (app_name == nullptr || extension == nullptr || prog_id == nullptr)
        return 0;
    char capabilities[ASSOC_NAME_SIZE];
    char file_associations[ASSOC_NAME_SIZE];
    char registered[ASSOC_NAME_SIZE];
    format_bounded(capabilities, sizeof capabilities, "Software\\%s\\Capabilities", app_name);
    format_bounded(file_associations, sizeof file_associations,
                   "Software\\%s\\Capabilities\\FileAssociations", app_name);
    format_bounded(registered, sizeof registered, "Software\\RegisteredApplications");
    if (!write_one_value(HKEY_LOCAL_MACHINE, capabilities, nullptr,
                         description != nullptr ? description : ""))
        return 0;
    if (!write_one_value(HKEY_LOCAL_MACHINE, file_associations, extension, prog_id))
        return 0;
    if (!write_one_value(HKEY_LOCAL_MACHINE, registered, app_name, capabilities))
        return 0;
    return 1;
}

namespace
{

int associate(const char* app_name, const char* description, const char* extension, int icon_index)
{
    char module[ASSOC_VALUE_SIZE] = {};
    GetModuleFileNameA(nullptr, module, sizeof module);
    module[sizeof module - 1] = 0;
    char prog_id[ASSOC_NAME_SIZE];
    char backup_name[ASSOC_NAME_SIZE];
    make_prog_id(prog_id, app_name, extension);
    make_backup_name(backup_name, app_name);

    char icon_key[ASSOC_NAME_SIZE];
    char command_key[ASSOC_NAME_SIZE];
    char icon_value[ASSOC_VALUE_SIZE];
    char command_value[ASSOC_VALUE_SIZE];
    format_bounded(icon_key, sizeof icon_key, "%s\\DefaultIcon", prog_id);
    format_bounded(command_key, sizeof command_key, "%s\\shell\\open\\command", prog_id);
    format_bounded(icon_value, sizeof icon_value, "\"%s\",%d", module, icon_index);
    format_bounded(command_value, sizeof command_value, "\"%s\" \"%%1\"", module);

    if (!write_one_value(HKEY_CLASSES_ROOT, prog_id, nullptr, description))
        return 0;
    if (!write_one_value(HKEY_CLASSES_ROOT, icon_key, nullptr, icon_value))
        return 0;
    if (!write_one_value(HKEY_CLASSES_ROOT, command_key, nullptr, command_value))
        return 0;
    assoc_write_capabilities(app_name, extension, prog_id, description);

    HKEY key;
    if (!create_key(HKEY_CLASSES_ROOT, extension, KEY_READ | KEY_WRITE, &key))
        return 0;
    // The earlier default goes into the backup before the default changes: when it cannot be
    // kept, the extension stays as it is.
    int result = 1;
    if (assoc_object != nullptr) {
        char current[ASSOC_NAME_SIZE];
        if (assoc_query_current_default(assoc_object, extension, current, sizeof current) &&
            strcasecmp(current, prog_id) != 0)
            result = set_text_value(key, backup_name, current);
        if (result)
            assoc_set_app_as_default(assoc_object, app_name, extension);
    } else {
        ValueRead current;
        read_value(key, nullptr, &current);
        if (current.status != ERROR_SUCCESS && current.status != ERROR_FILE_NOT_FOUND &&
            current.status != ERROR_MORE_DATA) {
            result = 0; // the default cannot be read: it is not overwritten unseen
        } else if (is_nonempty_text(current)) {
            if (strcasecmp(current.text, prog_id) != 0)
                result = set_text_value(key, backup_name, current.text);
        } else if (is_other_value(current)) {
            result = copy_value_whole(key, nullptr, backup_name);
        }
        if (result)
            result = set_text_value(key, nullptr, prog_id);
    }
    RegCloseKey(key);
    return result;
}

int dissociate(const char* app_name, const char* extension)
{
    char prog_id[ASSOC_NAME_SIZE];
    char backup_name[ASSOC_NAME_SIZE];
    make_prog_id(prog_id, app_name, extension);
    make_backup_name(backup_name, app_name);

    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, extension, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return 0;
    int result = 1;
    if (assoc_object != nullptr) {
        char current[ASSOC_NAME_SIZE];
        if (assoc_query_current_default(assoc_object, extension, current, sizeof current) &&
            strcasecmp(current, prog_id) == 0) {
            ValueRead backup;
            read_value(key, backup_name, &backup);
            assoc_set_app_as_default(
                assoc_object, backup.status == ERROR_SUCCESS && backup.type == REG_SZ ? backup.text : "",
                extension);
        }
    } else {
        ValueRead current;
        read_value(key, nullptr, &current);
        if (!is_nonempty_text(current) || strcasecmp(current.text, prog_id) != 0) {
            result = 0; // not the player's: left to whoever owns it
        } else {
            ValueRead backup;
            read_value(key, backup_name, &backup);
            if (backup.status == ERROR_SUCCESS && backup.type == REG_SZ)
                result = set_text_value(key, nullptr, backup.text);
            else if (!is_other_value(backup) || !copy_value_whole(key, backup_name, nullptr))
                result = RegSetValueExA(key, nullptr, 0, REG_SZ, (const BYTE*)"", 0) == ERROR_SUCCESS;
        }
    }
    RegCloseKey(key);
    return result;
}

} // namespace

int assoc_apply_begin(void)
{
    AssocApply& a = assoc_apply;
    if (a.depth++ > 0)
        return a.usable;
    // The hives' roots, opened anew with write rights: the store is locked against other
    // processes from here to assoc_apply_end. A machine hive that may not be written only
    // means no capabilities, as for a user without the rights to it.
    a.usable = create_key(HKEY_CLASSES_ROOT, "", KEY_READ | KEY_WRITE, &a.classes);
    if (a.usable)
        create_key(HKEY_LOCAL_MACHINE, "", KEY_READ | KEY_WRITE, &a.machine);
    return a.usable;
}

int assoc_apply_end(void)
{
    AssocApply& a = assoc_apply;
    if (a.depth == 0)
        return 0;
    if (--a.depth > 0)
        return 1;
    int saved = a.usable;
    // The capabilities first, then the extensions that name them.
    if (a.machine != nullptr) {
        RegFlushKey(a.machine);
        RegCloseKey(a.machine);
    }
    if (a.classes != nullptr) {
        if (RegFlushKey(a.classes) != ERROR_SUCCESS)
            saved = 0;
        if (RegCloseKey(a.classes) != ERROR_SUCCESS)
            saved = 0;
    }
    a = AssocApply();
    return saved;
}

int assoc_set_extension(const char* app_name, const char* description, const char* extension, int icon_index,
                        int enable)
{
    if (app_name == nullptr || !begins_with_dot(extension))
        return 0;
    // One save for the extension's writes (or with the apply around this call): it is either
    // fully written or left as it was.
    if (!assoc_apply_begin()) {
        assoc_apply_end();
        return 0;
    }
    int result = enable
                     ? associate(app_name, description != nullptr ? description : "", extension, icon_index)
                     : dissociate(app_name, extension);
    if (!assoc_apply_end())
        result = 0;
    return result;
}

int assoc_is_ours(const char* app_name, const char* extension)
{
    if (app_name == nullptr || !begins_with_dot(extension))
        return 0;
    char prog_id[ASSOC_NAME_SIZE];
    make_prog_id(prog_id, app_name, extension);
    if (assoc_object != nullptr) {
        char current[ASSOC_NAME_SIZE];
        if (!assoc_query_current_default(assoc_object, extension, current, sizeof current))
            return 0;
        return strcasecmp(current, prog_id) == 0;
    }
    // Read access is all it takes to tell: a store that may not be written still shows what
    // is associated.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, extension, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    ValueRead current;
    read_value(key, nullptr, &current);
    RegCloseKey(key);
    if (!is_nonempty_text(current) || strcasecmp(current.text, prog_id) != 0)
        return 0;
    // An extension that names the ProgID opens in the player only when the ProgID has its open
    // command: one without (an association cut short) is not counted, so that associating it
    // again repairs it.
    char command_key[ASSOC_NAME_SIZE];
    format_bounded(command_key, sizeof command_key, "%s\\shell\\open\\command", prog_id);
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, command_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    ValueRead command;
    read_value(key, nullptr, &command);
    RegCloseKey(key);
    return is_nonempty_text(command) || command.status == ERROR_MORE_DATA;
}
