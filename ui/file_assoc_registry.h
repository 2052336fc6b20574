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
// Nothing is reported to the user: every operation answers 1 or 0 and leaves what it wrote
// before a failure in place. Extensions begin with a dot (".avi"); texts are UTF-8; ProgIDs
// compare without regard to letter case.
//
// Threads: window thread only. The association object is process-wide, held from
// assoc_registration_open to assoc_registration_release.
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
// first key that cannot be created.
int assoc_write_capabilities(const char* app_name, const char* extension, const char* prog_id,
                             const char* description);
// enable 1: associates the extension with the player (icon_index names the icon of the
// program file its documents show). enable 0: gives the extension back to its previous
// default, when it is the player's now. 1 when it went through, 0 when refused or failed.
int assoc_set_extension(const char* app_name, const char* description, const char* extension, int icon_index,
                        int enable);
// 1 when the extension's current default is the player's ProgID for it, else 0.
int assoc_is_ours(const char* app_name, const char* extension);
