// The localized texts the code puts on the screen: each loaded once at start-up, in the
// language chosen from the system locale, into a slot of its own that every other part reads.
//
// Threads: window thread. Slots are filled by ui_strings_load_all and never change after.
#pragma once

// Slots, in table order.
enum UiTextSlot {
    TEXT_OK,
    TEXT_CANCEL,
    TEXT_PLAYING,
    TEXT_PAUSE,
    TEXT_STOP,
    TEXT_SELECT_ALL,
    TEXT_CLEAR_ALL,
    TEXT_FILE_ASSOCIATION,
    TEXT_ERROR,
    TEXT_CANNOT_PLAY,
    TEXT_ABOUT,
    TEXT_NOTICE,
    TEXT_MEDIA_INFORMATION,
    TEXT_VIDEO_STREAM,
    TEXT_AUDIO_STREAM,
    TEXT_SUBTITLES,
    TEXT_NONE,
    TEXT_CLOSE,
    TEXT_UNKNOWN,
    TEXT_SELECT_SUBTITLE,
    TEXT_AUDIOS,
    TEXT_ASSOC_NOT_SAVED,
    UI_TEXT_COUNT
};

struct UiStringEntry {
    char* slot; // heap text, null until loaded
    unsigned english_id;
    unsigned chinese_id;
};

extern UiStringEntry UiStringTable[UI_TEXT_COUNT];

// Loads string-table entry `id` into `slot`; 1, or 0 when the memory cannot be had (the slot is
// then null). A text keeps at most 1023 characters; an id the table lacks gives an empty text.
int ui_string_load(int slot, unsigned id);
// Loads every slot in the language of g_ui.chinese. Returns 1.
int ui_strings_load_all(void);
// The slot's text; an empty text for a slot that failed to load (never null).
const char* ui_text(int slot);
// Tests only: frees every slot.
void ui_strings_free_all(void);
