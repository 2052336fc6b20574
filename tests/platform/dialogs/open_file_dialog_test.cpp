// The Open dialog over a folder made for each test: listing order and filters, choosing a file,
// entering a folder and going up, typed paths, cancel, the file-must-exist refusal, and buffers
// that are just big enough or too small.
#include "dialog_test_support.h"

#include "platform/dialogs/dlgs.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

void touch(const std::string& path)
{
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    // ASSERT_GE returns only from this helper, so the calling test goes on after a failure here.
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

std::string resolved(const std::string& path)
{
    // realpath resolves symlinks and dot segments, so root matches the folder paths the dialog
    // shows; if it fails, the path is returned as given.
    char* r = realpath(path.c_str(), nullptr);
    std::string out = r ? r : path;
    free(r);
    return out;
}

// Returns the column 0 text of each row of the list lst1, in display order. The tests expect ".."
// first and folder labels ending in a slash.
std::vector<std::string> rows(HWND dialog)
{
    HWND list = GetDlgItem(dialog, lst1);
    std::vector<std::string> out;
    int n = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < n; i++) {
        char text[512] = {0};
        LVITEMA item = {};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(list, LVM_GETITEMTEXTA, (WPARAM)i, (LPARAM)&item);
        out.push_back(text);
    }
    return out;
}

int row_of(HWND dialog, const std::string& label)
{
    std::vector<std::string> r = rows(dialog);
    for (size_t i = 0; i < r.size(); i++)
        if (r[i] == label)
            return (int)i;
    // Returns -1 when no row has exactly that label.
    return -1;
}

std::string text_of(HWND dialog, int id)
{
    char buf[2048] = {0};
    // Reads at most 2047 bytes of the control's text.
    GetDlgItemTextA(dialog, id, buf, sizeof buf);
    return buf;
}

void double_click_row(HWND dialog, int row)
{
    HWND list = GetDlgItem(dialog, lst1);
    // LVM_GETITEMRECT reads which part to measure from left, here LVIR_BOUNDS, the whole row.
    RECT r = {LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, (WPARAM)row, (LPARAM)&r));
    // The point is 10 pixels in from the row's left edge, at its vertical middle, converted to
    // screen coordinates for the injected input.
    POINT p = {r.left + 10, (r.top + r.bottom) / 2};
    ClientToScreen(list, &p);
    // Two press-and-release pairs at the same point make a double click.
    for (int i = 0; i < 2; i++) {
        test_inject_mouse_button(0, 1, p.x, p.y);
        test_inject_mouse_button(0, 0, p.x, p.y);
    }
}

void click(HWND button)
{
    RECT r;
    GetWindowRect(button, &r);
    test_inject_mouse_button(0, 1, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    test_inject_mouse_button(0, 0, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Focuses the list, then marks the row both selected and focused, as a keyboard selection would.
void select_row(HWND dialog, int row)
{
    HWND list = GetDlgItem(dialog, lst1);
    SetFocus(list);
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)row, (LPARAM)&item);
}

class OpenFileDialogTest : public DialogTest
{
  protected:
    std::string root;
    char file[1024] = {0};
    OPENFILENAMEA ofn = {};
    HWND dialog = nullptr;
    // Filled by modal_answer for every modal window after the first one, since the first is the
    // dialog itself.
    std::vector<std::string> boxes; // texts of the message boxes shown over the dialog
    // Steps run one after another inside the dialog's own loop: each runs once the input that
    // the one before injected has been handled (it is posted behind it).
    std::vector<std::function<void(HWND)>> steps;
    // Index of the next step to run; at the end of a run it equals steps.size() when every step
    // ran.
    size_t next_step = 0;

    void SetUp() override
    {
        DialogTest::SetUp();
        char tmpl[] = "/tmp/qv_open_dialog_XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root = resolved(tmpl);
        ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/Zeta").c_str(), 0755), 0);
        touch(root + "/b_video.mp4");
        touch(root + "/a_clip.MKV");
        touch(root + "/Notes.txt");
        // A dotfile that none of the expected listings include.
        touch(root + "/.hidden");
        touch(root + "/sub/inner.avi");
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = "All Files\0*.*\0\0";
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrInitialDir = root.c_str();
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_LONGNAMES;
        // A WM_APP posted to the owner drives the steps. It is ignored once the dialog is gone or
        // every step has run, which ends the chain.
        owner_record().on_message = [this](UINT msg, WPARAM) {
            if (msg != WM_APP || !IsWindow(dialog) || next_step >= steps.size())
                return;
            // Reposting instead of running the step keeps a step from acting on the dialog while a
            // box holds the input.
            if (GetActiveWindow() != dialog) {
                // A message box is up over the dialog: its answer is queued, so come back after it.
                PostMessageA(owner, WM_APP, 0, 0);
                return;
            }
            steps[next_step++](dialog);
            PostMessageA(owner, WM_APP, 0, 0);
        };
        // The first modal window of a run is taken as the dialog and starts the chain, and each
        // later one is treated as a message box over it.
        modal_answer() = [this](HWND modal) {
            if (!dialog) {
                dialog = modal;
                PostMessageA(owner, WM_APP, 0, 0);
                return;
            }
            // A message box over the dialog: note its text, answer it.
            char text[512] = {0};
            GetDlgItemTextA(modal, 0xFFFF, text, sizeof text);
            boxes.push_back(text);
            EXPECT_EQ(GetWindow(modal, GW_OWNER), dialog);
            key_press(VK_RETURN);
        };
    }

    // Ready for another run of the dialog: what the last run left queued is handled first.
    void restart(void)
    {
        // dialog is cleared before pumping, so a leftover WM_APP finds no window and does nothing,
        // and the next modal window is taken as the new dialog.
        dialog = nullptr;
        test_pump_until_idle();
        next_step = 0;
        boxes.clear();
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf '" + root + "'";
        // rm runs only when root is set, so a SetUp that failed early never runs it on an empty
        // path.
        if (!root.empty() && system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
        DialogTest::TearDown();
    }
};

TEST_F(OpenFileDialogTest, ListsFoldersFirstThenMatchingFilesAndChoosesATypedName)
{
    int owner_enabled = -1;
    steps = {
        [&](HWND d) {
            owner_enabled = IsWindowEnabled(owner);
            EXPECT_EQ(text_of(d, stc1), root);
            char caption[32];
            GetWindowTextA(d, caption, sizeof caption);
            EXPECT_STREQ(caption, "Open");
            // Expected order: "..", then folders with a trailing slash, then files sorted without
            // regard to case; .hidden is not listed.
            std::vector<std::string> want = {"..", "sub/", "Zeta/", "a_clip.MKV", "b_video.mp4", "Notes.txt"};
            EXPECT_EQ(rows(d), want);
            EXPECT_EQ(GetFocus(), GetDlgItem(d, edt1));
            SetDlgItemTextA(d, edt1, "b_video.mp4");
            // A bare name chosen with OK is joined to the current folder.
            click(GetDlgItem(d, IDOK));
        },
    };
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    std::string want = root + "/b_video.mp4";
    EXPECT_EQ(std::string(file), want);
    // nFileOffset indexes the name part of file, and nFileExtension indexes the text after the
    // last dot.
    EXPECT_STREQ(file + ofn.nFileOffset, "b_video.mp4");
    EXPECT_STREQ(file + ofn.nFileExtension, "mp4");
    EXPECT_EQ(owner_enabled, 0);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(OpenFileDialogTest, EntersAFolderByDoubleClickGoesUpWithEnterAndTakesARelativePath)
{
    steps = {
        [&](HWND d) { double_click_row(d, row_of(d, "sub/")); },
        [&](HWND d) {
            EXPECT_EQ(text_of(d, stc1), root + "/sub");
            std::vector<std::string> want = {"..", "inner.avi"};
            EXPECT_EQ(rows(d), want);
            select_row(d, 0); // ".."
            key_press(VK_RETURN);
        },
        [&](HWND d) {
            EXPECT_EQ(text_of(d, stc1), root);
            // The relative path is resolved against the current folder: root/sub/../sub/inner.avi
            // becomes root/sub/inner.avi.
            SetDlgItemTextA(d, edt1, "sub/../sub/inner.avi");
            key_press(VK_RETURN);
        },
    };
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(file), root + "/sub/inner.avi");
    // This confirms that all three steps ran before the dialog ended.
    EXPECT_EQ(next_step, steps.size());
}

TEST_F(OpenFileDialogTest, ATypedFolderIsEnteredAndAFileIsChosenByDoubleClick)
{
    steps = {
        [&](HWND d) {
            // Typing the path of an existing folder enters that folder and empties the name field.
            SetDlgItemTextA(d, edt1, (root + "/Zeta").c_str());
            key_press(VK_RETURN);
        },
        [&](HWND d) {
            EXPECT_EQ(text_of(d, stc1), root + "/Zeta");
            EXPECT_EQ(text_of(d, edt1), "");
            SetDlgItemTextA(d, edt1, "..");
            key_press(VK_RETURN);
        },
        [&](HWND d) {
            EXPECT_EQ(text_of(d, stc1), root);
            select_row(d, row_of(d, "Notes.txt"));
            EXPECT_EQ(text_of(d, edt1), "Notes.txt"); // choosing a file row names it
            double_click_row(d, row_of(d, "a_clip.MKV"));
        },
    };
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(file), root + "/a_clip.MKV");
}

TEST_F(OpenFileDialogTest, CancelEscapeAndTheCloseBoxReturnFalseWithoutAnError)
{
    const char* const ways[] = {"cancel", "escape", "close"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        // The fixture lasts the whole loop, so each way needs a fresh start.
        restart();
        // A preset name that cancelling must leave exactly as it was.
        strcpy(file, "keep.mp4");
        steps = {[&](HWND d) {
            if (strcmp(way, "cancel") == 0)
                click(GetDlgItem(d, IDCANCEL));
            else if (strcmp(way, "escape") == 0)
                key_press(VK_ESCAPE);
            else
                test_request_close(d);
        }};
        EXPECT_FALSE(GetOpenFileNameA(&ofn));
        EXPECT_EQ(CommDlgExtendedError(), 0u);
        EXPECT_STREQ(file, "keep.mp4");
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(OpenFileDialogTest, ANameThatDoesNotExistKeepsTheDialogOpenWithAMessage)
{
    steps = {
        [&](HWND d) {
            SetDlgItemTextA(d, edt1, "missing.mp4");
            key_press(VK_RETURN);
        },
        [&](HWND d) {
            ASSERT_EQ(boxes.size(), 1u);
            // The box must name the missing file and give the reason.
            EXPECT_NE(boxes[0].find("missing.mp4"), std::string::npos);
            EXPECT_NE(boxes[0].find("File not found."), std::string::npos);
            EXPECT_TRUE(IsWindowVisible(d));
            // After the refusal, the dialog stays up and the owner stays disabled.
            EXPECT_FALSE(IsWindowEnabled(owner));
            SetDlgItemTextA(d, edt1, "a_clip.MKV");
            key_press(VK_RETURN);
        },
    };
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(file), root + "/a_clip.MKV");

    // A missing folder, with only OFN_PATHMUSTEXIST.
    restart();
    // Without OFN_FILEMUSTEXIST a new name is accepted, but OFN_PATHMUSTEXIST still refuses a
    // folder that does not exist.
    ofn.Flags = OFN_PATHMUSTEXIST;
    steps = {
        [&](HWND d) {
            SetDlgItemTextA(d, edt1, "nodir/new.mp4");
            key_press(VK_RETURN);
        },
        [&](HWND d) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find("Path does not exist."), std::string::npos);
            SetDlgItemTextA(d, edt1, "new.mp4"); // a new name in a folder that exists is taken
            key_press(VK_RETURN);
        },
    };
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(file), root + "/new.mp4");
}

TEST_F(OpenFileDialogTest, TheFilterInUseDecidesWhichFilesAreListed)
{
    // There are two filters. a_clip.MKV is expected under the *.mkv pattern, so matching ignores
    // case.
    ofn.lpstrFilter = "Video\0*.mp4; *.mkv\0All Files\0*.*\0\0";
    struct Case {
        DWORD index;
        std::vector<std::string> rows;
        const char* shown;
        DWORD index_after;
    };
    // Index 9 names no filter, so the test expects the first filter to be used and 1 to be written
    // back.
    const Case cases[] = {
        {1, {"..", "sub/", "Zeta/", "a_clip.MKV", "b_video.mp4"}, "Video", 1},
        {2, {"..", "sub/", "Zeta/", "a_clip.MKV", "b_video.mp4", "Notes.txt"}, "All Files", 2},
        {9, {"..", "sub/", "Zeta/", "a_clip.MKV", "b_video.mp4"}, "Video", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        restart();
        ofn.nFilterIndex = c.index;
        steps = {[&](HWND d) {
            EXPECT_EQ(rows(d), c.rows);
            EXPECT_EQ(text_of(d, stc2), c.shown);
            key_press(VK_ESCAPE);
        }};
        EXPECT_FALSE(GetOpenFileNameA(&ofn));
        // When the dialog ends, nFilterIndex holds the filter that was in use.
        EXPECT_EQ(ofn.nFilterIndex, c.index_after);
    }
    // A pattern typed in the name field becomes the filter.
    restart();
    steps = {
        [&](HWND d) {
            // A name containing a wildcard filters the list instead of being chosen, and folders
            // are still shown.
            SetDlgItemTextA(d, edt1, "*.txt");
            key_press(VK_RETURN);
        },
        [&](HWND d) {
            std::vector<std::string> want = {"..", "sub/", "Zeta/", "Notes.txt"};
            EXPECT_EQ(rows(d), want);
            key_press(VK_ESCAPE);
        },
    };
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
}

// A folder chain under root whose file path is exactly `length` bytes.
std::string make_deep_file(const std::string& root, size_t length)
{
    std::string path = root;
    // Appends 150-byte folders while more than 200 bytes remain, then a name fills the rest, less
    // the slash and ".mkv". For example, a 26-byte root and a length of 1023 take six folders to
    // reach 932 bytes, leaving 91, so the name is 86 'f' characters plus ".mkv" and the path
    // totals 932 + 1 + 90 = 1023.
    while (length - path.size() > 200) {
        path += "/" + std::string(150, 'd');
        mkdir(path.c_str(), 0755);
    }
    std::string name = std::string(length - path.size() - 1 - 4, 'f') + ".mkv";
    path += "/" + name;
    touch(path);
    return path;
}

TEST_F(OpenFileDialogTest, APathOf1023BytesFitsAndALongerOneFailsWithoutOverflow)
{
    // The 1023 bytes plus the NUL fill file's 1024 bytes exactly.
    std::string path = make_deep_file(root, 1023);
    ASSERT_EQ(path.size(), 1023u);
    // This step is still in steps for the second run below, so that run types the same path again.
    steps = {[&](HWND d) {
        SetDlgItemTextA(d, edt1, path.c_str());
        key_press(VK_RETURN);
    }};
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(file), path);

    // The same path into 1023 bytes: too small by one. Nothing past nMaxFile is touched.
    std::vector<char> guarded(1100, 'Z');
    guarded[0] = 0;
    ofn.lpstrFile = guarded.data();
    ofn.nMaxFile = 1023;
    restart();
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), (DWORD)FNERR_BUFFERTOOSMALL);
    WORD needed = 0;
    // On FNERR_BUFFERTOOSMALL the first two bytes hold the size needed, here 1024 for the
    // 1023-byte path and its NUL.
    memcpy(&needed, guarded.data(), sizeof needed);
    EXPECT_EQ(needed, 1024);
    EXPECT_EQ(guarded[2], 0);
    // Every byte from index 1023 on must still be 'Z'.
    for (size_t i = 1023; i < guarded.size(); i++)
        ASSERT_EQ(guarded[i], 'Z') << i;

    // A tiny buffer: nothing but the failure.
    char tiny[2] = {0, 'Z'};
    ofn.lpstrFile = tiny;
    // A single byte cannot hold the two-byte size, so the test expects only a zero first byte and
    // an untouched second byte.
    ofn.nMaxFile = 1;
    restart();
    steps = {[&](HWND d) {
        SetDlgItemTextA(d, edt1, "a_clip.MKV");
        key_press(VK_RETURN);
    }};
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), (DWORD)FNERR_BUFFERTOOSMALL);
    EXPECT_EQ(tiny[0], 0);
    EXPECT_EQ(tiny[1], 'Z');
}

TEST_F(OpenFileDialogTest, BadRecordsFailAtOnce)
{
    EXPECT_FALSE(GetOpenFileNameA(nullptr));
    EXPECT_EQ(CommDlgExtendedError(), (DWORD)CDERR_INITIALIZATION);
    OPENFILENAMEA bad = ofn;
    // A size of 12 is smaller than OPENFILENAMEA, so the record must be refused by its size alone.
    bad.lStructSize = 12;
    EXPECT_FALSE(GetOpenFileNameA(&bad));
    EXPECT_EQ(CommDlgExtendedError(), (DWORD)CDERR_STRUCTSIZE);
    bad = ofn;
    bad.lpstrFile = nullptr;
    EXPECT_FALSE(GetOpenFileNameA(&bad));
    EXPECT_EQ(CommDlgExtendedError(), (DWORD)CDERR_INITIALIZATION);
    // None of the three bad calls may show a modal window.
    EXPECT_TRUE(modal_windows().empty());
}

TEST_F(OpenFileDialogTest, WithoutAnOwnerOrInitialFolderItStartsInTheInitialPathsFolder)
{
    // With no owner and no initial folder, the start folder comes from the path already held in
    // file.
    ofn.hwndOwner = nullptr;
    ofn.lpstrInitialDir = nullptr;
    ofn.lpstrTitle = "打开文件";
    // A full path preset in file: the dialog is expected to open in its folder and put its name in
    // the name field.
    snprintf(file, sizeof file, "%s/sub/inner.avi", root.c_str());
    steps = {[&](HWND d) {
        EXPECT_EQ(text_of(d, stc1), root + "/sub");
        EXPECT_EQ(text_of(d, edt1), "inner.avi");
        char caption[64];
        GetWindowTextA(d, caption, sizeof caption);
        EXPECT_STREQ(caption, "打开文件");
        EXPECT_EQ(GetWindow(d, GW_OWNER), nullptr);
        // Enter accepts the name that was already filled in.
        key_press(VK_RETURN);
    }};
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(file), root + "/sub/inner.avi");
}

} // namespace
