// The kit's file and table choices against scripted dialog hooks: what the common dialog is asked
// and how its answers map, the two windows' layouts, the "Import File" pending result and
// copy-back, and the "Select" list. The real widgets are tested in runtime/ui/tests.
#include "nxkit/dialogs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace nx::kit;

namespace {

// Puts scripted hooks in place for one test and the defaults back afterwards.
class ScriptedHooks {
public:
    ScriptedHooks() : saved_(nx::dialogs()) {}
    ~ScriptedHooks() { nx::dialogs() = saved_; }
    ScriptedHooks(const ScriptedHooks &) = delete;
    ScriptedHooks &operator=(const ScriptedHooks &) = delete;

private:
    nx::DialogHooks saved_;
};

// A window that is never drawn: its entries are texts, and a script plays the user.
class FakeSession final : public nx::DialogSession {
public:
    std::map<int, std::string> texts;
    int row = 0;
    bool closed = false;
    std::vector<std::string> files;   // what each "..." answers, in turn ("" cancels)
    std::vector<std::string> asked;   // the initial names "..." was given

    std::string text(int id) const override {
        auto it = texts.find(id);
        return it == texts.end() ? std::string() : it->second;
    }
    void set_text(int id, std::string_view t) override { texts[id] = std::string(t); }
    int current_row(int) const override { return row; }
    void focus(int) override {}
    void close() override { closed = true; }
    std::string choose_file(std::string_view, std::string_view, std::string_view initial) override {
        asked.emplace_back(initial);
        std::string answer = files.empty() ? std::string() : files.front();
        if (!files.empty())
            files.erase(files.begin());
        return answer;
    }
};

using Step = std::function<void(FakeSession &, const nx::DialogProcedure &)>;

// Runs the window hook with a script; `seen` receives the description the kit handed over.
void script_window(std::vector<Step> steps, FakeSession &session, nx::DialogWindow *seen = nullptr,
                   std::vector<nx::DialogControl> *controls = nullptr) {
    nx::dialogs().run_window = [steps = std::move(steps), &session, seen, controls](
                                   const nx::DialogWindow &w, const nx::DialogProcedure &p) {
        if (seen)
            *seen = w;
        if (controls)
            controls->assign(w.controls.begin(), w.controls.end());
        p(session, nx::DialogEvent::Opened, 0, 0);
        for (const Step &s : steps) {
            if (session.closed)
                break;
            s(session, p);
        }
        return true;
    };
}

Step press(int id) {
    return [id](FakeSession &s, const nx::DialogProcedure &p) { p(s, nx::DialogEvent::Pressed, id, 0); };
}
Step type(int id, std::string text) {
    return [id, text](FakeSession &s, const nx::DialogProcedure &) { s.texts[id] = text; };
}
Step key(int code) {
    return [code](FakeSession &s, const nx::DialogProcedure &p) { p(s, nx::DialogEvent::Key, 0, code); };
}

const nx::DialogControl &control(const std::vector<nx::DialogControl> &cs, int id) {
    for (const auto &c : cs)
        if (c.id == id)
            return c;
    throw std::runtime_error("no such control");
}

} // namespace

// ---- The common open-file dialog ------------------------------------------------------------------

TEST(DialogsCommon, TheDialogIsAskedInTheSystemsForm) {
    ScriptedHooks hooks;
    nx::OpenFileDialog asked;   // its views are only good inside the call: copied below
    std::string filter_seen, initial_seen, title_seen, extension_seen;
    nx::dialogs().open_file = [&](nx::OpenFileDialog &d) {
        asked = d;
        filter_seen.assign(d.filter.data(), d.filter.size());
        initial_seen = d.initial_directory;
        title_seen = d.title;
        extension_seen = d.default_extension;
        d.file_name = "/data/LINKARY.VRX";
        return nx::OpenFileAnswer{true, 0};
    };
    std::array<char, 144> name{};
    FileRequest r;
    r.title = "Open Vorlex File";
    r.name = name.data();
    r.name_size = 144;
    r.default_extension = "VRX";
    r.filter = "Vorlex Files (*.vrx)|*.VRX|All Files (*.*)|*.*";
    EXPECT_EQ(SelectFile(r), 0);
    EXPECT_STREQ(name.data(), "/data/LINKARY.VRX");
    EXPECT_EQ(title_seen, "Open Vorlex File");
    EXPECT_EQ(extension_seen, "VRX");
    EXPECT_EQ(asked.file_name, "*.VRX");
    EXPECT_EQ(asked.flags, 0x1580Cu);
    EXPECT_EQ(initial_seen, "");
    EXPECT_EQ(filter_seen, std::string("Vorlex Files (*.vrx)\0*.VRX\0All Files (*.*)\0*.*\0\0", 48));

    // Several files, no filter, and a name that starts the dialog in its folder.
    std::strcpy(name.data(), "/home/me/old.txt");
    r.flags = FILE_REQUEST_MULTIPLE;
    r.filter = nullptr;
    EXPECT_EQ(SelectFile(r), 0);
    EXPECT_EQ(asked.flags, 0x15A0Cu);
    EXPECT_EQ(initial_seen, "/home/me");
    EXPECT_EQ(asked.file_name, "*.*");
    EXPECT_EQ(filter_seen, std::string("All Files (*.*)\0*.*\0\0", 21));
}

TEST(DialogsCommon, TheFileNameBoxOpensOnTheFirstPatternList) {
    ScriptedHooks hooks;
    std::string box;
    nx::dialogs().open_file = [&](nx::OpenFileDialog &d) {
        box = d.file_name;
        return nx::OpenFileAnswer{};
    };
    struct Case {
        const char *filter;
        uint16_t size;
        const char *box;
    } cases[] = {
        {"Text Files (*.txt,*.doc)|*.TXT;*.DOC|All Files (*.*)|*.*", 144, "*.TXT;*.DOC"},
        {"Vorlex Files (*.vrx)|*.VRX", 144, "*.VRX"},
        {"Vorlex Files (*.vrx)|*.VRX", 4, "*.V"},   // limited to the buffer
        {"no bar at all", 144, ""},
    };
    for (const Case &c : cases) {
        std::array<char, 144> name{};
        FileRequest r;
        r.name = name.data();
        r.name_size = c.size;
        r.filter = c.filter;
        EXPECT_EQ(SelectFile(r), 37) << c.filter;
        EXPECT_EQ(box, c.box) << c.filter;
        EXPECT_STREQ(name.data(), "") << "a cancelled dialog empties the name";
    }
}

TEST(DialogsCommon, FailuresMapToTheirResults) {
    ScriptedHooks hooks;
    const std::pair<uint32_t, int> cases[] = {
        {0, 37}, {0x3002, 45}, {0x3003, 8}, {9, 8}, {2, 8}, {0x3001, 8}, {0x3004, 81}, {1, 81},
    };
    for (auto [extended, result] : cases) {
        nx::dialogs().open_file = [code = extended](nx::OpenFileDialog &) { return nx::OpenFileAnswer{false, code}; };
        std::array<char, 16> name{};
        FileRequest r;
        r.name = name.data();
        r.name_size = 16;
        EXPECT_EQ(SelectFile(r), result) << extended;
    }
}

TEST(DialogsCommon, NoNameBufferOrAPathThatDoesNotFitGives8) {
    ScriptedHooks hooks;
    int shown = 0;
    nx::dialogs().open_file = [&](nx::OpenFileDialog &d) {
        ++shown;
        d.file_name = "/a/rather/long/path/NAME.VRX";
        return nx::OpenFileAnswer{true, 0};
    };
    FileRequest none;
    EXPECT_EQ(SelectFile(none), 8);
    EXPECT_EQ(shown, 0) << "nothing is shown without a name buffer";

    std::array<char, 10> name{};
    FileRequest small;
    small.name = name.data();
    small.name_size = 10;
    EXPECT_EQ(SelectFile(small), 8);
    EXPECT_STREQ(name.data(), "") << "nothing cut is handed back as a file name";
}

TEST(DialogsCommon, WithoutAScreenTheDialogAnswersCancelled) {
    // The runtime's own defaults: no UI has filled the hooks in.
    std::array<char, 144> name{};
    FileRequest r;
    r.name = name.data();
    r.name_size = 144;
    r.filter = "Vorlex Files (*.vrx)|*.VRX";
    EXPECT_EQ(SelectFile(r), 37);
    r.flags = FILE_REQUEST_OWNER;
    EXPECT_EQ(SelectFile(r), 37);
    r.filter = "A|B";
    std::strcpy(name.data(), "kept?");
    EXPECT_EQ(SelectTable(r), 0);
    EXPECT_STREQ(name.data(), "");
}

// ---- "Import File" --------------------------------------------------------------------------------

TEST(DialogsImportFile, LayoutFollowsTheRowsAsked) {
    using namespace import_window;
    struct Case {
        bool owner, options;
        int height, ok_y, cancel_y;
        bool owner_hidden, options_hidden;
        int options_y;
    } cases[] = {
        {true, true, 63, 23, 43, false, false, 44},
        {true, false, 44, 4, 24, false, true, 44},
        {false, true, 44, 4, 24, true, false, 25},
    };
    for (const Case &c : cases) {
        const DialogLayout l = import_file_layout(c.owner, c.options, "Open");
        EXPECT_EQ(l.window.h, c.height);
        EXPECT_EQ(l.control(Ok).y, c.ok_y);
        EXPECT_EQ(l.control(Cancel).y, c.cancel_y);
        EXPECT_EQ(l.control(Owner).hidden, c.owner_hidden);
        EXPECT_EQ(l.control(OwnerPrompt).hidden, c.owner_hidden);
        EXPECT_EQ(l.control(Options).hidden, c.options_hidden);
        EXPECT_EQ(l.control(Options).y, c.options_y);
        EXPECT_EQ(l.control(OptionsPrompt).y, c.options_y + 1);
        EXPECT_TRUE(l.control(Owner).secret) << "the owner text is a password";
        EXPECT_FALSE(l.control(Options).secret);
        EXPECT_EQ(l.window.caption, "Open");
    }
    EXPECT_EQ(import_file_layout(true, true, "").window.caption, "Import File");
}

TEST(DialogsImportFile, PendingResultOfTheBrowseButton) {
    using namespace import_window;
    ScriptedHooks hooks;
    struct Case {
        const char *what;
        std::vector<std::string> files;   // the "..." answers
        int presses;                      // "..." presses before OK
        int result;
        const char *name;
    } cases[] = {
        {"OK after a cancelled ...", {""}, 1, 37, "untouched"},
        {"a later successful ... resets it", {"", "/data/B.VRX"}, 2, 0, "/data/B.VRX"},
        {"a cancelled ... after a chosen one", {"/data/B.VRX", ""}, 2, 37, "untouched"},
        {"OK without ...", {}, 0, 0, "typed"},
    };
    for (const Case &c : cases) {
        FakeSession s;
        s.files = c.files;
        std::vector<Step> steps{type(Name, "typed")};
        for (int i = 0; i < c.presses; ++i)
            steps.push_back(press(Browse));
        steps.push_back(press(Ok));
        script_window(steps, s);
        std::array<char, 144> name{};
        std::strcpy(name.data(), "untouched");
        std::array<char, 81> owner{};
        FileRequest r;
        r.flags = FILE_REQUEST_OWNER;
        r.name = name.data();
        r.name_size = 144;
        r.owner = owner.data();
        r.owner_size = 81;
        EXPECT_EQ(SelectFile(r), c.result) << c.what;
        EXPECT_STREQ(name.data(), c.name) << c.what;
        EXPECT_TRUE(s.closed);
        if (c.presses > 0) {
            ASSERT_FALSE(s.asked.empty());
            EXPECT_EQ(s.asked.front(), "typed") << "\"...\" edits the file-name text";
        }
    }
}

TEST(DialogsImportFile, CancelEscapeAndTheCloseCommandGive37) {
    using namespace import_window;
    ScriptedHooks hooks;
    const std::vector<Step> endings[] = {
        {press(Cancel)},
        {key(27)},
        {key(1139)},
        {[](FakeSession &s, const nx::DialogProcedure &p) { p(s, nx::DialogEvent::CloseAsked, 0, 0); }},
    };
    for (const auto &ending : endings) {
        FakeSession s;
        std::vector<Step> steps{type(Name, "/data/A.VRX"), type(Options, "/X")};
        steps.insert(steps.end(), ending.begin(), ending.end());
        script_window(steps, s);
        std::array<char, 144> name{};
        std::array<char, 256> options{};
        std::strcpy(options.data(), "before");
        FileRequest r;
        r.flags = FILE_REQUEST_OPTIONS;
        r.name = name.data();
        r.name_size = 144;
        r.options = options.data();
        r.options_size = 256;
        EXPECT_EQ(SelectFile(r), 37);
        EXPECT_STREQ(options.data(), "before") << "nothing is copied on 37";
    }
    // Enter presses OK.
    FakeSession s;
    script_window({type(Name, "/data/A.VRX"), key(13)}, s);
    std::array<char, 144> name{};
    FileRequest r;
    r.flags = FILE_REQUEST_OWNER | FILE_REQUEST_OPTIONS;
    r.name = name.data();
    r.name_size = 144;
    EXPECT_EQ(SelectFile(r), 0);
    EXPECT_STREQ(name.data(), "/data/A.VRX");
}

TEST(DialogsImportFile, TextsAskedForComeBackOthersEmpty) {
    using namespace import_window;
    ScriptedHooks hooks;
    FakeSession s;
    // The user cannot reach a hidden entry; a window that still held a text there gives nothing.
    script_window({type(Name, "/data/A.VRX"), type(Owner, "secret"), type(Options, "/TAB=4"), press(Ok)}, s);
    std::array<char, 144> name{};
    std::array<char, 81> owner{};
    std::array<char, 256> options{};
    std::strcpy(options.data(), "old");
    FileRequest r;
    r.flags = FILE_REQUEST_OWNER;
    r.name = name.data();
    r.name_size = 144;
    r.owner = owner.data();
    r.owner_size = 81;
    r.options = options.data();
    r.options_size = 256;
    EXPECT_EQ(SelectFile(r), 0);
    EXPECT_STREQ(owner.data(), "secret");
    EXPECT_STREQ(options.data(), "") << "not asked for: comes back empty";
}

TEST(DialogsImportFile, CopyBackRule) {
    struct Case {
        const char *text;
        size_t width;
        uint16_t size;
        const char *result;
    } cases[] = {
        {"/data/A.VRX", 80, 1, ""},          // room for the zero only
        {"      ", 80, 81, ""},              // all blanks come back empty
        {"abc   ", 80, 81, "abc"},
        {"abcdef", 80, 4, "abc"},            // size - 1
        {"abcdef", 4, 81, "abcd"},           // the whole text of its width
        {"abc", 4, 5, "abc"},                // exactly the width fits
        {"ab\xC3\xA9", 80, 4, "ab"},         // never half a character
    };
    for (const Case &c : cases) {
        std::array<char, 81> buffer;
        buffer.fill('#');
        copy_back(c.text, c.width, buffer.data(), c.size);
        EXPECT_STREQ(buffer.data(), c.result) << c.text << " " << c.size;
    }
    std::array<char, 4> untouched{'x', 'y', 'z', 0};
    copy_back("abc", 80, untouched.data(), 0);
    EXPECT_STREQ(untouched.data(), "xyz") << "a buffer of size 0 is left alone";
    copy_back("abc", 80, nullptr, 10); // and so is no buffer
}

// ---- "Select" -------------------------------------------------------------------------------------

TEST(DialogsSelect, TheEntryStartsOnTheFirstItemAndTheListChooses) {
    using namespace select_window;
    ScriptedHooks hooks;
    FakeSession s;
    nx::DialogWindow seen;
    std::vector<nx::DialogControl> controls;
    std::vector<std::string> rows;
    std::string entry_at_open;
    script_window({[&](FakeSession &f, const nx::DialogProcedure &p) {
                       entry_at_open = f.text(Entry);
                       f.row = 2;
                       p(f, nx::DialogEvent::Selected, List, 0);
                   },
                   press(Ok)},
                  s, &seen, &controls);
    nx::dialogs().run_window = [inner = nx::dialogs().run_window, &rows](const nx::DialogWindow &w,
                                                                         const nx::DialogProcedure &p) {
        for (const auto &c : w.controls)
            if (c.kind == nx::DialogControl::Kind::List)
                rows.assign(c.rows.begin(), c.rows.end());
        return inner(w, p);
    };
    std::array<char, 144> name{};
    FileRequest r;
    r.title = "Select Vorlex Table";
    r.prompt = "Table &Name";
    r.name = name.data();
    r.name_size = 144;
    r.filter = "ALPHA|BETA";
    EXPECT_EQ(SelectTable(r), 0);
    EXPECT_EQ(entry_at_open, "ALPHA");
    EXPECT_EQ(rows, (std::vector<std::string>{"ALPHA", "BETA"}));
    EXPECT_STREQ(name.data(), "BETA");
    EXPECT_EQ(seen.caption, "Select Vorlex Table");
    EXPECT_EQ(control(controls, Prompt).text, "Table &Name");
}

TEST(DialogsSelect, CancelGivesAnEmptyNameAndZero) {
    using namespace select_window;
    ScriptedHooks hooks;
    const std::vector<Step> endings[] = {{press(Cancel)}, {key(27)}, {key(1139)}};
    for (const auto &ending : endings) {
        FakeSession s;
        script_window(ending, s);
        std::array<char, 144> name{};
        std::strcpy(name.data(), "before");
        FileRequest r;
        r.name = name.data();
        r.name_size = 144;
        r.filter = "ALPHA|BETA";
        EXPECT_EQ(SelectTable(r), 0);
        EXPECT_STREQ(name.data(), "");
    }
}

TEST(DialogsSelect, TypedTextEnterDoubleClickAndTheBuffer) {
    using namespace select_window;
    ScriptedHooks hooks;
    struct Case {
        std::vector<Step> steps;
        uint16_t size;
        const char *name;
    } cases[] = {
        {{type(Entry, "GAMMA   "), key(13)}, 144, "GAMMA"},                 // trailing blanks go
        {{type(Entry, "GAMMA"),
          [](FakeSession &f, const nx::DialogProcedure &p) { p(f, nx::DialogEvent::Entered, Entry, 0); }},
         144, "GAMMA"},                                                    // the entry confirmed
        {{key(5)}, 144, "ALPHA"},                                          // a double click is OK
        {{press(Ok)}, 3, "AL"},                                            // limited to the buffer
    };
    for (const Case &c : cases) {
        FakeSession s;
        script_window(c.steps, s);
        std::array<char, 144> name{};
        FileRequest r;
        r.name = name.data();
        r.name_size = c.size;
        r.filter = "ALPHA|BETA";
        EXPECT_EQ(SelectTable(r), 0);
        EXPECT_STREQ(name.data(), c.name);
    }
}

TEST(DialogsSelect, CaptionAndPromptKeepTheirDefaultsWhenBlank) {
    const DialogLayout l = select_layout("", "", split_items("A"));
    EXPECT_EQ(l.window.caption, "Select");
    EXPECT_EQ(l.control(select_window::Prompt).text, "&Name");
    EXPECT_EQ(l.window.x, 56);
    EXPECT_EQ(l.window.y, 14);
    EXPECT_FALSE(l.window.centred);
}

TEST(DialogsSelect, ItemsSplitAtEveryBar) {
    EXPECT_EQ(split_items("A|B"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(split_items("A||B|"), (std::vector<std::string>{"A", "", "B", ""}));
    EXPECT_EQ(split_items(""), (std::vector<std::string>{""}));
    EXPECT_EQ(split_items(std::string(300, 'x')).front().size(), 256u);
}

TEST(DialogsSelect, NoItemListReturnsAtOnce) {
    ScriptedHooks hooks;
    int shown = 0;
    nx::dialogs().run_window = [&](const nx::DialogWindow &, const nx::DialogProcedure &) { return ++shown, true; };
    std::array<char, 8> name{'k', 'e', 'p', 't', 0};
    FileRequest r;
    r.name = name.data();
    r.name_size = 8;
    EXPECT_EQ(SelectTable(r), 0);
    EXPECT_EQ(shown, 0);
    EXPECT_STREQ(name.data(), "kept");
}
