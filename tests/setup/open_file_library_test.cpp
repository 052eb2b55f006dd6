#include "setup/open_file_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include "../platform/platform_fixture.h"
#include "fake_dialog_view.h"

namespace setup {
namespace {

const std::string kAnswering = HOOK_FOLDERS "/hook-answering";
const std::string kWithout = HOOK_FOLDERS "/hook-without";

// The answering stand-in's own controls, reached through the same loaded copy
// of the library that Setup uses.
struct StandIn {
  StandIn() {
    // RTLD_NOW resolves every symbol at load time. A failed load leaves handle null, and SetUp
    // reports dlerror.
    handle = ::dlopen((kAnswering + "/gsgetfile.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    answer = reinterpret_cast<void (*)(int, const char*)>(::dlsym(handle, "gsFakeAnswer"));
    lastRequest = reinterpret_cast<const char* (*)()>(::dlsym(handle, "gsFakeLastRequest"));
    calls = reinterpret_cast<int (*)()>(::dlsym(handle, "gsFakeCalls"));
  }
  ~StandIn() {
    if (handle != nullptr) ::dlclose(handle);
  }
  void* handle = nullptr;
  void (*answer)(int mode, const char* text) = nullptr;
  const char* (*lastRequest)() = nullptr;
  int (*calls)() = nullptr;
};
// These match the answer modes gsgetfile.c switches on.
enum { kCancel = 0, kText = 1, kFillBuffer = 2 };

class OpenFileLibraryTest : public TemporaryXdg {
 protected:
  void SetUp() override {
    TemporaryXdg::SetUp();
    ASSERT_NE(standIn_.handle, nullptr) << ::dlerror();
    ASSERT_NE(standIn_.answer, nullptr);
    view_.answer = "/from/the desktop chooser.gif";
  }

  // A dialog whose library folder is folder, started with the field "/start/here.gif".
  std::string Browse(const std::string& folder) {
    // The last argument comes back in the library's request as its owner field.
    SetupDialog dialog(view_, "/start/here.gif", folder, 0x1234500000007);
    dialog.Start();
    dialog.Command(IDC_BROWSE);
    return view_.path;
  }

  StandIn standIn_;
  FakeDialogView view_;
};

TEST_F(OpenFileLibraryTest, TheLibraryGetsTheWholeRequestAndItsAnswerFillsTheField) {
  standIn_.answer(kText, "/chosen/by the library/\u00e9t\u00e9.gif");
  EXPECT_EQ(Browse(kAnswering), "/chosen/by the library/\u00e9t\u00e9.gif");
  EXPECT_TRUE(view_.requests.empty()) << "the desktop chooser was asked as well";
  EXPECT_EQ(standIn_.calls(), 1);
  EXPECT_EQ(std::string(standIn_.lastRequest()),
            "size=" + std::to_string(sizeof(GsOpenFileName)) +
                " owner=" + std::to_string(0x1234500000007) +
                " filters=GIF File (*.gif)|*.gif|All Files (*.*)|*.*| index=1 "
                "file=/start/here.gif maxFile=1040 dir=(null) title=Open flags=0x81004 ext=gif");
}

TEST_F(OpenFileLibraryTest, WhatTheLibraryDidNotChooseLeavesTheField) {
  // A cancel returns 0, and a filled buffer has no terminator; neither may change the field, and
  // each makes exactly one call.
  for (int mode : {kCancel, kFillBuffer}) {
    standIn_.answer(mode, "");
    EXPECT_EQ(Browse(kAnswering), "/start/here.gif") << mode;
    EXPECT_EQ(standIn_.calls(), 1);
  }
  // An answer that is not valid UTF-8 is also dropped, and the desktop chooser is not asked in its
  // place.
  standIn_.answer(kText, "/not/utf-8/\xff\xfe.gif");
  EXPECT_EQ(Browse(kAnswering), "/start/here.gif");
  EXPECT_TRUE(view_.requests.empty());
}

TEST_F(OpenFileLibraryTest, TheDesktopChooserAnswersWhenNoUsableLibraryIsInTheFolder) {
  standIn_.answer(kText, "/chosen/by the library.gif");
  // A library without the function; no library; a relative folder, even with
  // the library in the working directory; no folder at all.
  const std::string here = std::filesystem::current_path();
  // Working from the library's folder means "." and "../hook-answering" would find it if relative
  // folders were searched; the answers show they are not.
  ASSERT_EQ(::chdir(kAnswering.c_str()), 0);
  for (const std::string& folder : {kWithout, std::string(HOOK_FOLDERS), std::string("."),
                                    std::string("../hook-answering"), std::string()}) {
    view_.requests.clear();
    EXPECT_EQ(Browse(folder), "/from/the desktop chooser.gif") << folder;
    EXPECT_EQ(view_.requests.size(), 1u) << folder;
  }
  ASSERT_EQ(::chdir(here.c_str()), 0);
  EXPECT_EQ(standIn_.calls(), 0);
}

}  // namespace
}  // namespace setup
