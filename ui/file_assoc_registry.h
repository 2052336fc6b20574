// File associations in the registry: associates a media file extension with the player, undoes
// it, and tells whether an extension opens in the player now.
//
// An association writes, under HKEY_CLASSES_ROOT, a ProgID made of the application registry
// name and the extension ("QvMediaPlayer.avi") with its description, its "DefaultIcon" and its
// "shell\open\command", and makes that ProgID the extension's default; the extension's previous
// default is kept in a backup value beside it ("QvMediaPlayer.backup") and put back when the
// association is removed. The player's capabilities are registered under HKEY_LOCAL_MACHINE.
// Where the system's association registration object can be had (only while COM is initialised
// on the window thread, which this program never does itself), the effective default is read
// and set through that object instead of the extension's default value.
//
// Every operation answers 1 or 0; a write that fails (a full disk, a store that may not be
// written or cannot be read) is a 0. The writes of one assoc_set_extension, or of everything
// between assoc_apply_begin and assoc_apply_end, are saved together: an extension is either
// fully associated or left as it was, and another process's apply never runs in between.
// Extensions begin with a dot (".avi"); texts are UTF-8; ProgIDs compare without regard to
// letter case.
//
// Threads: window thread only. The association object is process-wide, held from
// assoc_registration_open to assoc_registration_release; the apply is process-wide too.
#pragma once

#include "ui/layer_services.h"

#include <cstddef>

#define ASSOC_NAME_SIZE 512   // key names, value names, ProgIDs, values read
#define ASSOC_VALUE_SIZE 1024 // the program's path, the icon and open-command values

// Creates the association object when there is none; a failure leaves none and is not
// reported. Always 1.
int assoc_registration_open(void);
// Releases the object, when there is one. Always 1.
int assoc_registration_release(void);
// The object held now, or null (the registry path is taken then).
IApplicationAssociationRegistration* assoc_registration_object(void);

// The extension's effective default ProgID through object, into buffer (always terminated).
// 0 without an object, when the query fails, or when the answer does not fit the buffer (the
// buffer is then empty).
int assoc_query_current_default(IApplicationAssociationRegistration* object, const char* extension,
                                char* buffer, size_t size);
// Asks object to make the application the default for the extension. Always 1: the outcome is
// not looked at.
int assoc_set_app_as_default(IApplicationAssociationRegistration* object, const char* app_name,
                             const char* extension);
// Registers the capabilities key with the description, the extension's ProgID under it, and
// the application among the registered applications. 1 when all three were written; 0 at the
// first key that cannot be created or value that cannot be stored (outside an apply, also
// saved: each value is saved as its key is closed).
int assoc_write_capabilities(const char* app_name, const char* extension, const char* prog_id,
                             const char* description);
// enable 1: associates the extension with the player (icon_index names the icon of the
// program file its documents show). enable 0: gives the extension back to its previous
// default, when it is the player's now. 1 when it went through, 0 when refused or when a
// write or the save failed (inside an apply, the save's outcome is assoc_apply_end's). A
// capabilities write that fails does not make it fail.
int assoc_set_extension(const char* app_name, const char* description, const char* extension, int icon_index,
                        int enable);
// Opens an apply: what assoc_set_extension writes until assoc_apply_end is kept in memory and
// saved once, and the store stays locked against other processes meanwhile. 1, or 0 when the
// classes hive cannot be written (every assoc_set_extension then fails at once). Pairs nest;
// every call needs its assoc_apply_end, whatever it answered.
int assoc_apply_begin(void);
// Closes the apply; the outermost call saves. 1 when the extensions' writes were saved (or the
// apply is still open), 0 when the apply could not begin or the save failed: then nothing the
// apply wrote to the extensions stands.
int assoc_apply_end(void);
// 1 when the extension's current default is the player's ProgID for it, else 0. Through the
// registry, the ProgID must also have its open command: an association cut short is not the
// player's.
int assoc_is_ours(const char* app_name, const char* extension);
