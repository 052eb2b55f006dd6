/*
 * Checks RegisterFileAssociationFor, which writes a desktop entry, a MIME package and a
 * mimeapps.list line and returns how many of those files it wrote. The fixture points
 * XDG_CONFIG_HOME and XDG_DATA_HOME under root_, so these tests never touch the real home.
 * Expectations read whole files, and Stamp compares inode and modification time to show that a
 * repeated call rewrites nothing. Later tests cover how the user's mimeapps.list is edited,
 * followed through a link or left alone. The string helpers WithDefaultHandler and DesktopExecLine
 * are tested on their own.
 */
#include "platform/file_association.h"

#include <sys/stat.h>

#include <fstream>

#include "platform_fixture.h"
#include "tests/support/unreadable_file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, since the stream yields no characters.
std::string Read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file rewritten in place changes the time, and one replaced by a new file changes the inode, so
// an equal Stamp means neither happened.
struct Stamp {
  ino_t inode;
  timespec modified;
  bool operator==(const Stamp& other) const {
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// The stat result is not checked: for a missing path info stays zeroed, so two missing files give
// equal stamps.
Stamp StampOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return Stamp{info.st_ino, info.st_mtim};
}

using FileAssociation = TemporaryXdg;

TEST_F(FileAssociation, WritesTheDesktopEntryTheMimeTypeAndTheDefault) {
  const fs::path data = fs::path(root_) / "share";
  fs::create_directories(data);
  std::ofstream(data / "melodeck.png") << "png";
  // The 3 counts the desktop entry, the MIME package and mimeapps.list; the space in the path
  // exercises the quoting in Exec.
  EXPECT_EQ(RegisterFileAssociationFor("/opt/My Apps/bin/melodeck", data, "kar"), 3);

  const std::string entry = Read(fs::path(root_) / "data/applications/melodeck.desktop");
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=\"/opt/My Apps/bin/melodeck\" %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=" + (data / "melodeck.png").string() + "\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("\nMimeType=audio/x-karaoke;\n"), std::string::npos) << entry;

  const std::string package = Read(fs::path(root_) / "data/mime/packages/melodeck.xml");
  EXPECT_NE(package.find("<mime-type type=\"audio/x-karaoke\">"), std::string::npos) << package;
  EXPECT_NE(package.find("<glob pattern=\"*.kar\""), std::string::npos) << package;

  // A list that did not exist holds only the new default section, compared as the whole file.
  EXPECT_EQ(Read(fs::path(root_) / "config/mimeapps.list"),
            "[Default Applications]\naudio/x-karaoke=melodeck.desktop;\n");
  // The globs2 check runs only where update-mime-database is installed.
  if (fs::exists("/usr/bin/update-mime-database")) {
    const std::string globs = Read(fs::path(root_) / "data/mime/globs2");
    EXPECT_NE(globs.find("audio/x-karaoke:*.kar"), std::string::npos) << globs;
  }
}

TEST_F(FileAssociation, ASecondLaunchWritesNothing) {
  const std::string data = root_ + "/share";
  RegisterFileAssociationFor("/usr/bin/melodeck", data, "kar");
  const fs::path files[] = {fs::path(root_) / "data/applications/melodeck.desktop",
                            fs::path(root_) / "data/mime/packages/melodeck.xml",
                            fs::path(root_) / "config/mimeapps.list"};
  std::vector<Stamp> before;
  for (const auto& file : files) before.push_back(StampOf(file));
  // Whether the MIME cache exists is noted before the second call; if it was never built there is
  // nothing to compare.
  const bool refreshed = fs::exists(fs::path(root_) / "data/mime/mime.cache");
  const Stamp cacheBefore = StampOf(fs::path(root_) / "data/mime/mime.cache");

  // The same executable, data folder and extension lead to none of the three files being written.
  EXPECT_EQ(RegisterFileAssociationFor("/usr/bin/melodeck", data, "kar"), 0);
  for (std::size_t i = 0; i < std::size(files); ++i)
    EXPECT_TRUE(StampOf(files[i]) == before[i]) << files[i];
  if (refreshed) {
    EXPECT_TRUE(StampOf(fs::path(root_) / "data/mime/mime.cache") == cacheBefore);
  }

  // A moved executable is put right, and only the entry changes.
  EXPECT_EQ(RegisterFileAssociationFor("/usr/local/bin/melodeck", data, "kar"), 1);
  EXPECT_NE(Read(files[0]).find("Exec=\"/usr/local/bin/melodeck\" %f"), std::string::npos);
}

// The default line already names melodeck.desktop among other programs and has spaces around the
// equals sign, yet counts as present, so the comment, the blank line and every section come back
// byte for byte.
TEST_F(FileAssociation, KeepsEveryOtherLineOfMimeappsList) {
  fs::create_directories(fs::path(root_) / "config");
  const std::string original =
      "# my associations\n"
      "[Added Associations]\n"
      "audio/x-karaoke=other.desktop;\n"
      "\n"
      "[Default Applications]\n"
      "text/plain=gedit.desktop\n"
      "audio/x-karaoke = other.desktop;melodeck.desktop;\n"
      "image/png=eog.desktop;\n";
  std::ofstream(fs::path(root_) / "config/mimeapps.list") << original;
  RegisterFileAssociationFor("/usr/bin/melodeck", root_ + "/share", "kar");
  EXPECT_EQ(Read(fs::path(root_) / "config/mimeapps.list"),
            "# my associations\n"
            "[Added Associations]\n"
            "audio/x-karaoke=other.desktop;\n"
            "\n"
            "[Default Applications]\n"
            "text/plain=gedit.desktop\n"
            "audio/x-karaoke = other.desktop;melodeck.desktop;\n"
            "image/png=eog.desktop;\n");
}

TEST_F(FileAssociation, KeepsTheUsersChoiceOfAnotherProgram) {
  fs::create_directories(fs::path(root_) / "config");
  const std::string original = "[Default Applications]\naudio/x-karaoke=kmid.desktop;\n";
  std::ofstream(fs::path(root_) / "config/mimeapps.list") << original;
  RegisterFileAssociationFor("/usr/bin/melodeck", root_ + "/share", "kar");
  // The other program stays the default, and the list gains an Added Associations section appended
  // after a blank line.
  EXPECT_EQ(Read(fs::path(root_) / "config/mimeapps.list"),
            original + "\n[Added Associations]\naudio/x-karaoke=melodeck.desktop;\n");
  // And the next launch finds it so and writes nothing.
  EXPECT_EQ(RegisterFileAssociationFor("/usr/bin/melodeck", root_ + "/share", "kar"), 0);
}

TEST_F(FileAssociation, WritesThroughALinkedMimeappsList) {
  const fs::path dotfiles = fs::path(root_) / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(fs::path(root_) / "config");
  std::ofstream(dotfiles / "mimeapps.list") << "[Default Applications]\n";
  fs::create_symlink(dotfiles / "mimeapps.list", fs::path(root_) / "config/mimeapps.list");
  RegisterFileAssociationFor("/usr/bin/melodeck", root_ + "/share", "kar");
  EXPECT_TRUE(fs::is_symlink(fs::path(root_) / "config/mimeapps.list"));
  // The line lands in the link's target, and the link itself stays a link.
  EXPECT_EQ(Read(dotfiles / "mimeapps.list"),
            "[Default Applications]\naudio/x-karaoke=melodeck.desktop;\n");

  // A link that leads nowhere is left as it is.
  fs::remove(dotfiles / "mimeapps.list");
  // With the target removed the link dangles; the call neither replaces it nor creates the target.
  RegisterFileAssociationFor("/usr/bin/melodeck", root_ + "/share", "kar");
  EXPECT_TRUE(fs::is_symlink(fs::path(root_) / "config/mimeapps.list"));
  EXPECT_FALSE(fs::exists(dotfiles / "mimeapps.list"));
}

// The user's list of default programs, when it cannot be read, is not ours
// to replace: it stays as it is, and the rest of the association is made.
TEST_F(FileAssociation, LeavesAnUnreadableMimeappsListAlone) {
  const fs::path list = fs::path(root_) / "config/mimeapps.list";
  fs::create_directories(list.parent_path());
  const std::string mine = "[Default Applications]\ntext/plain=editor.desktop;\n";
  std::ofstream(list) << mine;
  // RunUnableToRead runs the call while the list cannot be read. A result of -2 means it could not
  // set that up, and the test is skipped.
  const int result = support::RunUnableToRead(list, root_, [this] {
    return RegisterFileAssociationFor("/usr/bin/melodeck", root_ + "/share", "kar");
  });
  if (result == -2) GTEST_SKIP() << "running as root with no user \"nobody\"";
  EXPECT_EQ(result, 2);  // the desktop entry and the MIME type, not the list
  EXPECT_EQ(Read(list), mine);
}

TEST_F(FileAssociation, AnInstalledProgramAddsNoUserEntryToShadowItsOwn) {
  const fs::path prefix = fs::path(root_) / "usr";
  fs::create_directories(prefix / "share/melodeck");
  fs::create_directories(prefix / "share/applications");
  fs::create_directories(prefix / "share/mime/packages");
  std::ofstream(prefix / "share/applications/melodeck.desktop") << "[Desktop Entry]\n";
  std::ofstream(prefix / "share/mime/packages/melodeck.xml") << "<mime-info/>\n";
  // The data folder is prefix/share/melodeck, whose sibling folders share/applications and
  // share/mime/packages already hold melodeck's entry and package, so no user copies are written;
  // the default in mimeapps.list is still set.
  RegisterFileAssociationFor((prefix / "bin/melodeck").string(),
                             (prefix / "share/melodeck").string(), "kar");
  EXPECT_FALSE(fs::exists(fs::path(root_) / "data/applications/melodeck.desktop"));
  EXPECT_FALSE(fs::exists(fs::path(root_) / "data/mime/packages/melodeck.xml"));
  EXPECT_EQ(Read(fs::path(root_) / "config/mimeapps.list"),
            "[Default Applications]\naudio/x-karaoke=melodeck.desktop;\n");
}

// WithDefaultHandler edits the text of a mimeapps.list. A missing Default Applications section is
// appended after a blank line, and an unterminated last line gets its newline. A new default goes
// first in its section, and an empty or blank value is replaced while the line keeps its newline
// or lack of one. CRLF input gets CRLF lines.
TEST(MimeappsList, DefaultLineIsAddedOrReplacedAndNothingElseMoves) {
  struct Case {
    const char* before;
    const char* after;
  };
  // Where another program is the default, m.desktop goes under Added Associations instead. It is
  // appended to an existing line after a ';', put first in an empty section, or left as is if
  // already there. A default listing m.desktop anywhere counts as ours.
  const Case cases[] = {
      {"", "[Default Applications]\nt/x=m.desktop;\n"},
      {"[Other]\na=b", "[Other]\na=b\n\n[Default Applications]\nt/x=m.desktop;\n"},
      {"[Default Applications]\na/b=c.desktop\n",
       "[Default Applications]\nt/x=m.desktop;\na/b=c.desktop\n"},
      {"[Default Applications]\nt/x=m.desktop\n",
       "[Default Applications]\nt/x=m.desktop\n"},  // already ours
      {"[Default Applications]\nt/x=\n", "[Default Applications]\nt/x=m.desktop;\n"},
      {"[Default Applications]\nt/x= ;", "[Default Applications]\nt/x=m.desktop;"},
      // Another program chosen: kept, and we are only added as one that can open it.
      {"[Default Applications]\r\nt/x=old.desktop\r\n[Next]\r\n",
       "[Default Applications]\r\nt/x=old.desktop\r\n[Next]\r\n\r\n"
       "[Added Associations]\r\nt/x=m.desktop;\r\n"},
      {"[Added Associations]\nt/x=old.desktop\n[Default Applications]\nt/x=old.desktop",
       "[Added Associations]\nt/x=old.desktop;m.desktop;\n[Default Applications]\nt/x=old.desktop"},
      {"[Added Associations]\n[Default Applications]\nt/x=o.desktop;m.desktop;\n",
       "[Added Associations]\n[Default Applications]\nt/x=o.desktop;m.desktop;\n"},
      {"[Added Associations]\n[Default Applications]\nt/x=o.desktop;\n",
       "[Added Associations]\nt/x=m.desktop;\n[Default Applications]\nt/x=o.desktop;\n"},
      {"[Added Associations]\nt/x=m.desktop\n[Default Applications]\nt/x=o.desktop\n",
       "[Added Associations]\nt/x=m.desktop\n[Default Applications]\nt/x=o.desktop\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithDefaultHandler(c.before, "t/x", "m.desktop"), c.after) << c.before;
}

TEST(DesktopExec, QuotesAndEscapesThePath) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/usr/bin/melodeck", "\"/usr/bin/melodeck\" %f"},
      {"/opt/a b/melodeck", "\"/opt/a b/melodeck\" %f"},
      {"/opt/q\"uote/m", "\"/opt/q\\\\\"uote/m\" %f"},
      {"/opt/$HOME/`x`/m", "\"/opt/\\\\$HOME/\\\\`x\\\\`/m\" %f"},
      {"/opt/back\\slash/m", "\"/opt/back\\\\\\\\slash/m\" %f"},
      {"/opt/100%/m", "\"/opt/100%%/m\" %f"},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopExecLine(c.path), c.exec) << c.path;
}

}  // namespace
}  // namespace platform
