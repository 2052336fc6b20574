// Control identifiers of the Open dialog (the published ones of the classic dialog), for tests
// and hooks. Kept apart from commdlg.h because the names are short lower-case macros.
#pragma once

#define stc1 0x0440 // the current folder (its text is the folder's full path)
#define stc2 0x0441 // "Files of type:" and the filter in use
#define stc3 0x0442 // "File name:"
#define lst1 0x0460 // the entries (SysListView32, one column)
#define edt1 0x0480 // the file name
